/*
 * Reads the publisher configuration line by line into a list of modules. parse() holds one module
 * open while its parameters arrive and hands it to addPublisher() when the next PUBLISHER line or
 * the end of the file comes. Most problems are written to the error log and then thrown as
 * PubError, which ends the reading; modules added before that stay in the list. addWQTPublisher()
 * is meant to follow readFile(), because it looks for an entry the file has already made.
 */
#include "event/publisher/PubConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "event/publisher/PubError.h"
#include "event/publisher/PubErrorLog.h"
#include "event/publisher/PublisherSupport.h"
#include "platform/base/NodePath.h"

namespace {

std::string lineDetail(int line) {
  return std::string("'") + PUBLISHER_CONFIG_FILE + "' Line=" + std::to_string(line);
}

// Closes the file on every way out of readFile.
struct FileCloser {
  FILE *file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

// The file opened for reading when it is a regular file that may be trusted; otherwise
// null, with the reason in `why`.
FILE *openTrusted(const std::string &path, std::string *why) {
  if (path.empty()) {
    *why = "the path lies outside the node root";
    return nullptr;
  }
  // O_NOCTTY keeps a terminal device at this path from becoming the controlling terminal of the
  // process.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  struct stat info;
  // Asks the open descriptor, not the path, so the answer concerns the file that will be read. A
  // directory can be opened read-only as well and is turned away here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *why = "not a regular file";
    return nullptr;
  }
  if (!pubTrustedFile(path, why)) {
    ::close(fd);
    return nullptr;
  }
  FILE *file = ::fdopen(fd, "r");
  // fdopen takes over the descriptor when it succeeds; after a failure it is still ours to close.
  if (file == nullptr) ::close(fd);
  return file;
}

// Reads one line without its end; false at the end of the file. A line longer than
// `limit` is read whole and reported in `tooLong`.
bool readLine(FILE *file, std::string *line, size_t limit, bool *tooLong) {
  line->clear();
  *tooLong = false;
  // An int, because EOF must stay distinct from all 256 byte values.
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') {
    if (line->size() < limit)
      line->push_back(static_cast<char>(c));
    else
      *tooLong = true;
  }
  // A last line without a newline still counts: "A=b" at the end of the file gives true, and the
  // next call gives false. An empty line gives true with empty text.
  return c == '\n' || !line->empty() || *tooLong;
}

}  // namespace

PubConfig::PubConfig() : iv_path(dorv_base::node_path(PUBLISHER_CONFIG_FILE)) {}

PubConfig::PubConfig(std::string path) : iv_path(std::move(path)) {}

PubModule *PubConfig::getPublisher(int i) const {
  return i >= 0 && i < getNumberPublisher() ? iv_publisherArray[static_cast<size_t>(i)].get() : nullptr;
}

const PubModule *PubConfig::find(const char *name) const {
  for (const auto &module : iv_publisherArray) {
    const char *held = module->getPublisherName();
    // The comparison respects case, so "wqt" and "WQT" are two different publishers.
    if (held != nullptr && name != nullptr && std::strcmp(held, name) == 0) return module.get();
  }
  return nullptr;
}

void PubConfig::stripWhiteSpace(std::string *text) {
  std::erase_if(*text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; });
}

void PubConfig::upperCase(std::string *text) {
  for (char &c : *text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// The error log gets the file and line number, while the exception also carries the explanation.
void PubConfig::syntaxError(int line, const std::string &what) const {
  pubErrorLog(21, __FILE__, __LINE__, lineDetail(line));
  throw PubError(21, std::string("Syntax error in file: ") + PUBLISHER_CONFIG_FILE + what);
}

void PubConfig::readFile() {
  std::string why;
  // The closer exists before anything can throw, so the file is closed when parse() fails too.
  FileCloser closer{openTrusted(iv_path, &why)};
  if (closer.file == nullptr) {
    publisher_trace(("PubConfig::readFile() " + iv_path + " not read: " + why).c_str());
    pubErrorLog(22, __FILE__, __LINE__, std::string("'") + PUBLISHER_CONFIG_FILE + "'");
    throw PubError(22, std::string("Can't open file: '") + PUBLISHER_CONFIG_FILE + "'. External Publisher disabled.");
  }
  parse(closer.file);
}

void PubConfig::parse(FILE *file) {
  // Null until the first PUBLISHER line; well-formed parameters above that line are passed over
  // without an error.
  std::unique_ptr<PubModule> module;
  int moduleLine = 0, number = 0;
  bool anyModule = false, tooLong = false;
  std::string line;
  while (readLine(file, &line, MAX_LINE, &tooLong)) {
    ++number;
    const std::string where = " line: " + std::to_string(number);
    // Checked before the comment test below, so an overlong comment line is an error as well.
    if (tooLong) syntaxError(number, where + " Line longer than 4095 characters.");
    stripWhiteSpace(&line);
    // Three characters is the shortest complete entry, such as "A=b". A line like "A=" is
    // therefore skipped and does not reach the check for an empty value.
    if (line.size() < 3 || line.find('#') != std::string::npos) continue;
    const auto equal = line.find('=');
    if (equal == std::string::npos) syntaxError(number, where + " Required equal sign not found in config file.");
    std::string key = line.substr(0, equal);
    // The split is at the first equal sign: "configpath=a=b" gives the key CONFIGPATH and the
    // value "a=b". The value keeps its case.
    const std::string value = line.substr(equal + 1);
    if (key.empty() || value.empty()) syntaxError(number, where + " Empty parameter or value in config file.");
    upperCase(&key);
    if (key == "PUBLISHER") {
      // The previous module is complete only now. Its own starting line is passed on, so a
      // duplicate name is reported where that module began.
      if (module != nullptr) addPublisher(std::move(module), moduleLine);
      module = std::make_unique<PubModule>();
      module->setPublisherName(value.c_str());
      moduleLine = number;
      anyModule = true;
    } else if (module != nullptr && !module->addParam(key.c_str(), value.c_str())) {
      // One parameter too many is logged and dropped, and the reading goes on.
      publisher_trace(("PubConfig::readFile() more than 15 parameters, dropped line " + std::to_string(number)).c_str());
      pubErrorLog(21, __FILE__, __LINE__, lineDetail(number));
    }
  }
  // readLine() returns false for a read error as well as for the end of the file, and this tells
  // them apart.
  if (std::ferror(file)) {
    const int code = errno;
    pubErrorLog(21, __FILE__, __LINE__, lineDetail(0));
    throw PubError(21, std::string("Error with file: ") + PUBLISHER_CONFIG_FILE +
                           " Method ferror() return code: " + std::to_string(code));
  }
  if (!anyModule) {
    pubErrorLog(21, __FILE__, __LINE__, lineDetail(number));
    throw PubError(21, std::string("Syntax error in file: ") + PUBLISHER_CONFIG_FILE + " Parameter 'Publisher' missing.");
  }
  // No later PUBLISHER line closes the last module, so it is added here.
  addPublisher(std::move(module), moduleLine);
}

void PubConfig::addPublisher(std::unique_ptr<PubModule> module, int line) {
  if (getNumberPublisher() >= MAX_PUBLISHERS) {
    pubErrorLog(21, __FILE__, __LINE__, lineDetail(line));
    throw PubError(21, "Max number 15 of publisher modules reached. ");
  }
  // Names must be unique in the list; the first module with a name stays.
  if (find(module->getPublisherName()) != nullptr) {
    pubErrorLog(21, __FILE__, __LINE__, lineDetail(line));
    throw PubError(21, std::string("Syntax error in file: ") + PUBLISHER_CONFIG_FILE + " Publisher=" +
                           module->getPublisherName() + " exists already.");
  }
  iv_publisherArray.push_back(std::move(module));
}

void PubConfig::addWQTPublisher() {
  if (find("WQT") != nullptr) {
    publisher_trace("PubConfig::addWQTPublisher() the file names WQT; its entry stands");
    return;
  }
  // Tested here because addPublisher() would throw on a full list, while a missing built-in module
  // must not stop the configured ones.
  if (getNumberPublisher() >= MAX_PUBLISHERS) {
    publisher_trace("PubConfig::addWQTPublisher() 15 modules configured; WQT is left out");
    pubErrorLog(21, __FILE__, __LINE__, lineDetail(0));
    return;
  }
  auto module = std::make_unique<PubModule>();
  module->setPublisherName("WQT");
  module->addParam("LIBRARYPATH", "libWQTPublisher.so");
  iv_publisherArray.push_back(std::move(module));
}
