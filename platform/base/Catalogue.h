#pragma once
// Message catalogues of the system, built with gencat and installed under the node's root as
// <CATALOGUE_DIR>/<language>/<name>. Programs open their catalogues here rather than with a
// bare catopen, so that each simulated node reads its own.
#include <nl_types.h>

#include <optional>
#include <string>
#include <string_view>

namespace dorv_base {

// Directory of the catalogues, resolved under the node root.
inline constexpr const char *CATALOGUE_DIR = "/usr/share/dorv/nls";

// A catalogue name is one plain file name: not empty, no '/', not "." or "..".
bool isCatalogueName(std::string_view name);

// Opens the catalogue `name` for the language of the environment (LC_ALL, LC_MESSAGES, then
// LANG; tried as given, without modifier, without code set, as bare language, then "C").
// Returns (nl_catd)-1 when there is none or the name is not a catalogue name. Close it with
// catclose.
nl_catd catalogueOpen(const char *name);

// The text of message `number` of set `set` of the catalogue `name`, or nullopt when the
// catalogue or the message is missing.
std::optional<std::string> catalogueText(const char *name, int set, int number);

}  // namespace dorv_base
