/*
 * Finds a message catalogue by trying language directories under the node root, and reads single
 * messages from it. catalogueText opens and closes the catalogue on every call, so it keeps
 * nothing open between calls.
 */
#include "platform/base/Catalogue.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/base/NodePath.h"

namespace dorv_base {

namespace {

std::string environment_language() {
  for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

// The language directories to try, most specific first.
std::vector<std::string> language_candidates() {
  std::string language = environment_language();
  std::vector<std::string> candidates;
  // The language becomes part of a path, so it must pass the same test as a catalogue name;
  // otherwise only "C" is tried.
  if (isCatalogueName(language)) {
    candidates.push_back(language);
    // "de_DE.UTF-8@euro" gives itself, "de_DE.UTF-8", "de_DE" and "de". Where a part is absent,
    // substr keeps the whole text and the same candidate is repeated.
    std::string base = language.substr(0, language.find('@'));
    candidates.push_back(base);
    std::string without_codeset = base.substr(0, base.find('.'));
    candidates.push_back(without_codeset);
    candidates.push_back(without_codeset.substr(0, without_codeset.find('_')));
  }
  candidates.push_back("C");
  return candidates;
}

}  // namespace

bool isCatalogueName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

nl_catd catalogueOpen(const char *name) {
  const nl_catd none = reinterpret_cast<nl_catd>(-1);
  if (!name || !isCatalogueName(name)) return none;
  const std::string dir = node_path(CATALOGUE_DIR);
  for (const std::string &language : language_candidates()) {
    if (language.empty()) continue;
    std::string path = dir + "/" + language + "/" + name;
    if (access(path.c_str(), R_OK) != 0) continue;
    nl_catd catalogue = catopen(path.c_str(), 0);
    if (catalogue != none) return catalogue;
  }
  return none;
}

std::optional<std::string> catalogueText(const char *name, int set, int number) {
  nl_catd catalogue = catalogueOpen(name);
  if (catalogue == reinterpret_cast<nl_catd>(-1)) return std::nullopt;
  static const char kMissing[] = "";
  const char *text = catgets(catalogue, set, number, kMissing);
  std::optional<std::string> result;
  // catgets returns the default pointer itself for a missing message, so comparing addresses tells
  // that from an empty one. The text is copied before catclose ends its life.
  if (text && text != kMissing) result = text;
  catclose(catalogue);
  return result;
}

}  // namespace dorv_base
