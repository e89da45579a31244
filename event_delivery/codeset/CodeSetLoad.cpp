/*
 * Finds the code set of the process and loads conversion tables by name. A name is normalised,
 * replaced through an alias file and looked up in a fixed order of directories, where a file may
 * redirect to another; the bytes found are checked before an ors_cs is built on them. The current
 * default, the locale's code set and the initialised flag are shared globals, changed under one
 * lock. Initialisation runs on the first request for the default, and pass-through stays in force
 * when no table can be loaded.
 */
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "event_delivery/codeset/CodeSet.h"
#include "event_delivery/codeset/internal/CodeSetTable.h"
#include "event_delivery/lib/Memory.h"

namespace event_delivery::codeset {
namespace {

constexpr size_t PATH_LIMIT = 254;
constexpr int REDIRECTION_LIMIT = 5;
// 64 << 20 is 67,108,864 bytes; readWhole refuses a larger file before it allocates memory for it.
constexpr off_t TABLE_SIZE_LIMIT = 64 << 20;

// Both built-in code sets are static objects, so ors_cs_free recognises them by address and must
// never pass them to doFree.
ors_cs gUtf8{nullptr, ORS_UTF8, 0, 0, {0, 0, 0, 0}, 1, 0, 0, 0};
ors_cs gPassThrough{nullptr, ORS_PASS_THROUGH, 0, 0, {0, 0, 0, 0}, 1, 0, 0, 0};
// Recursive because ors_set_def_cs and ors_get_def_cs call ors_init while they already hold it.
std::recursive_mutex gInitLock;

std::string environment(const char *name) {
  const char *value = getenv(name);
  return value ? value : "";
}

// The directories searched for a table, each with its trailing '/'.
std::vector<std::string> tableDirectories() {
  // Order is priority, since findTable stops at the first directory where the name opens. The
  // last, empty entry makes the name relative to the working directory, so a search is possible
  // with neither variable set.
  std::vector<std::string> dirs;
  std::string ors = environment("ORSDIR"), bin = environment("BINDIR");
  if (!ors.empty()) {
    dirs.push_back(ors + "/codeset/");
    dirs.push_back(ors + "/");
  }
  if (!bin.empty()) dirs.push_back(bin + "/../generic/codeset/");
  dirs.push_back("");
  return dirs;
}

// Reads a regular file whole; false when it cannot be opened or read.
bool readWhole(const std::string &path, std::vector<unsigned char> &content, bool &opened) {
  opened = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  opened = true;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= TABLE_SIZE_LIMIT;
  if (ok) {
    content.resize(st.st_size);
    size_t done = 0;
    while (ok && done < content.size()) {
      ssize_t n = read(fd, content.data() + done, content.size() - done);
      // A read of 0 bytes here means the file ended before the size fstat gave, so a shrunken file
      // fails instead of leaving a tail of zeros.
      if (n <= 0) ok = false;
      else done += n;
    }
  }
  close(fd);
  return ok;
}

bool isTable(const std::vector<unsigned char> &content) {
  // The size test comes first, as it keeps the comparison inside the content.
  return content.size() >= MIN_TABLE_SIZE && memcmp(content.data() + OFFSET_MAGIC, "ucv", 3) == 0;
}

// The next file name of a redirection file: its text without blanks and control characters.
std::string redirection(const std::vector<unsigned char> &content) {
  std::string name;
  for (unsigned char c : content)
    if (c > ' ' && c != 0x7F) name += static_cast<char>(c);
  return name;
}

// Finds and reads the table of `name`: the first directory where the name opens decides,
// following redirection files there; an empty result when there is no table.
std::vector<unsigned char> findTable(const std::string &name) {
  for (const std::string &dir : tableDirectories()) {
    std::string path = dir + name;
    // A path longer than 254 characters only rules out this directory; a shorter one further on
    // may still fit.
    if (path.size() > PATH_LIMIT) continue;
    std::vector<unsigned char> content;
    bool opened;
    if (!readWhole(path, content, opened)) {
      if (!opened) continue;
      return {};
    }
    // At most five files are read, the first included: four may redirect and the fifth must be a
    // table. The count also ends a cycle of files that name each other.
    for (int reads = 1;; ++reads) {
      if (isTable(content)) return content;
      if (reads == REDIRECTION_LIMIT) return {};
      std::string next = redirection(content);
      path = dir + next;
      if (next.empty() || path.size() > PATH_LIMIT || !readWhole(path, content, opened)) return {};
    }
  }
  return {};
}

ors_cs *codeSetOf(std::vector<unsigned char> &&content) {
  // The mark overrides the stored type: a file with type 1 and mark 0x1100 becomes
  // ORS_EBCDIC_SINGLE. Both reads rely on findTable having returned at least MIN_TABLE_SIZE bytes.
  int type = read16(content.data(), OFFSET_EBCDIC_MARK) == EBCDIC_SINGLE_MARK
                 ? static_cast<int>(ORS_EBCDIC_SINGLE)
                 : static_cast<int>(read16(content.data(), OFFSET_TYPE));
  if (!tableIsSound(content.data(), content.size(), type)) return nullptr;
  auto *cs = static_cast<ors_cs *>(doCalloc(1, sizeof(ors_cs)));
  cs->type = type;
  cs->table_size = content.size();
  // The code set owns this copy, which ors_cs_free releases together with the structure.
  cs->table = static_cast<unsigned char *>(doMalloc(content.size()));
  memcpy(cs->table, content.data(), content.size());
  cs->header56 = read16(cs->table, OFFSET_HEADER56);
  cs->header62 = read16(cs->table, OFFSET_HEADER62);
  for (int i = 0; i < 4; ++i) cs->header64[i] = read32(cs->table, OFFSET_HEADER64 + 4 * i);
  cs->one = 1;
  return cs;
}

// The alias file's replacement of a normalised name, or the name itself.
std::string alias(const std::string &name) {
  std::vector<std::string> files;
  std::string ors = environment("ORSDIR");
  if (!ors.empty()) {
    for (const char *suffix : {"/codeset/aliases", "/aliases"})
      if (ors.size() + strlen(suffix) <= PATH_LIMIT) files.push_back(ors + suffix);
  }
  files.push_back("aliases");
  for (const std::string &file : files) {
    FILE *in = fopen(file.c_str(), "r");
    if (!in) continue;
    std::string result = name;
    char line[129];
    while (fgets(line, sizeof line, in)) {
      if (line[0] == '#') continue;
      char *at = line;
      while (*at == ' ' || *at == '\t') ++at;
      char *end = at;
      while (*end && !isspace(static_cast<unsigned char>(*end))) ++end;
      if (std::string(at, end) != name || at == end) continue;
      while (*end == ' ' || *end == '\t') ++end;
      char *stop = end;
      while (*stop && !isspace(static_cast<unsigned char>(*stop))) ++stop;
      std::string replacement(end, stop);
      // A table name taken from an alias file names a file of the table directories only.
      if (replacement.empty() || replacement.find('/') != std::string::npos) continue;
      result = replacement;
      break;
    }
    fclose(in);
    return result;
  }
  return name;
}

void copyOut(const std::string &text, char *buffer, size_t size) {
  if (!buffer || !size) return;
  // One place is kept for the terminator: an 8-character text in a buffer of 5 is cut to 4
  // characters and a zero.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

}  // namespace
}  // namespace event_delivery::codeset

using namespace event_delivery::codeset;

extern "C" {

ors_cs *utf8_cs = &gUtf8;
ors_cs *os_cs = &gPassThrough;
ors_cs *def_cs = &gPassThrough;
ors_cs *os_loc_cs = &gPassThrough;
int ors_initialized = 0;

// The prefix goes first and only in capitals; then everything but letters and digits is dropped
// and the rest is put in upper case. "VEKutf-8" becomes "UTF8", the spelling ors_cs_new compares
// with, and a null name gives an empty string.
char *ors_normalize_cs_name(const char *name, char *buffer, size_t size) {
  return event_delivery::guarded([&] {
    std::string text = name ? name : "";
    if (text.compare(0, 3, "VEK") == 0) text.erase(0, 3);
    std::string normal;
    for (unsigned char c : text)
      if (isalnum(c)) normal += static_cast<char>(toupper(c));
    copyOut(normal, buffer, size);
    return buffer;
  });
}

// ORS_CODESET wins over the locale, and ISO88591 stands in when both are empty. Each source passes
// through normalisation and the aliases: a locale reporting "ANSI_X3.4-1968" gives ANSIX341968,
// which an alias line can map to ISO88591.
char *ors_os_cs_name(char *buffer, size_t size) {
  return event_delivery::guarded([&] {
    std::string name = environment("ORS_CODESET");
    if (name.empty()) {
      // The environment's locale, asked without changing the process's own.
      if (locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr)) {
        const char *codeset = nl_langinfo_l(CODESET, locale);
        // Copied before freelocale, which may invalidate the string.
        name = codeset ? codeset : "";
        freelocale(locale);
      }
    }
    if (name.empty()) name = "ISO88591";
    char normal[256];
    ors_normalize_cs_name(name.c_str(), normal, sizeof normal);
    copyOut(alias(normal), buffer, size);
    return buffer;
  });
}

// Takes the name as it is, without normalising it or asking the aliases. Null means no name, no
// table or a table that failed the check; otherwise the caller owns the result.
ors_cs *ors_cs_new(const char *name) {
  if (!name) return nullptr;
  return event_delivery::guarded([&]() -> ors_cs * {
    if (strcmp(name, "UTF8") == 0) {
      // A heap copy rather than &gUtf8, so that the caller can release it like any loaded code
      // set.
      auto *cs = static_cast<ors_cs *>(doCalloc(1, sizeof(ors_cs)));
      *cs = gUtf8;
      return cs;
    }
    std::vector<unsigned char> content = findTable(name);
    if (content.empty()) return nullptr;
    return codeSetOf(std::move(content));
  });
}

int ors_cs_free(ors_cs *cs) {
  if (!cs || cs == utf8_cs || cs == os_cs) return 0;
  std::lock_guard<std::recursive_mutex> hold(gInitLock);
  // The globals fall back to pass-through before the memory goes, so neither is left pointing at a
  // freed code set.
  if (cs == def_cs) def_cs = os_cs;
  if (cs == os_loc_cs) os_loc_cs = os_cs;
  doFree(cs->table);
  doFree(cs);
  return 0;
}

// Returns 0 even when neither the system's table nor DEFAULT loads; the defaults then keep their
// earlier value.
int ors_init(void) {
  std::lock_guard<std::recursive_mutex> hold(gInitLock);
  if (ors_initialized) return 0;
  ors_initialized = 1;
  char name[256];
  ors_os_cs_name(name, sizeof name);
  ors_cs *cs = ors_cs_new(name);
  if (!cs) cs = ors_cs_new("DEFAULT");
  if (cs) def_cs = os_loc_cs = cs;
  return 0;
}

void ors_uninit(void) {
  std::lock_guard<std::recursive_mutex> hold(gInitLock);
  ors_initialized = 0;
  ors_cs *local = os_loc_cs;
  ors_cs_free(def_cs);
  ors_cs_free(local);
}

// The pointer returned belongs to the code set and ends with it; a code set without a table gives
// null and size 0.
const unsigned char *ors_cs_table(ors_cs *cs, size_t *size) {
  if (!cs) cs = ors_get_def_cs();
  if (size) *size = cs->table ? cs->table_size : 0;
  return cs->table;
}

void ors_set_def_cs(ors_cs *cs) {
  std::lock_guard<std::recursive_mutex> hold(gInitLock);
  // Initialising first matters: otherwise a later ors_get_def_cs would run ors_init and overwrite
  // the default chosen here.
  if (!ors_initialized) ors_init();
  def_cs = cs ? cs : os_cs;
}

ors_cs *ors_get_def_cs(void) {
  std::lock_guard<std::recursive_mutex> hold(gInitLock);
  if (!ors_initialized) ors_init();
  return def_cs;
}

}  // extern "C"
