/*
 * Translates relationship names to the binder's kind, condition and order codes, and kinds with
 * conditions back to names. Parsing takes the first table entry that the name begins with and
 * reads the rest as a condition, or as an order number for the selector kind. The reverse
 * direction looks up strings that are joined once from the same condition names, so a condition's
 * code is its index in both directions.
 */
#include "engine/binder/BinderRelationshipNames.h"

#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>

namespace zelbind {

namespace {

struct NameEntry {
  const char *text;
  long reltype;
};
// Tried in this order; a name matches an entry that it begins with.
constexpr NameEntry READ_NAMES[] = {
    {"RunsOn", REL_RUNS_ON},           {"DependsOn", REL_DEPENDS_ON},
    {"StartsAfter", REL_STARTS_AFTER}, {"StopsAfter", REL_STOPS_AFTER},
    {"ForceDown", REL_FORCE_DOWN},     {"HasMember", REL_HAS_MEMBER},
    {"bind/DependsOn", REL_BIND_DEPENDS_ON}, {"bind/StartsAfter", REL_BIND_STARTS_AFTER},
    {"bind/StopsAfter", REL_BIND_STOPS_AFTER}, {"bind/ForceDown", REL_BIND_FORCE_DOWN},
    {"bind/HasMember", REL_BIND_HAS_MEMBER}, {"Collocated", REL_COLLOCATED},
    {"AntiCollocated", REL_ANTI_COLLOCATED}, {"Affinity", REL_AFFINITY},
    {"AntiAffinity", REL_ANTI_AFFINITY},   {"IsStartable", REL_IS_STARTABLE},
    {"Selects", REL_SELECT}};

// Slot 0 is null because an unconditional name has no suffix; loops over the suffixes therefore
// start at 1.
constexpr const char *CONDITION_NAMES[] = {nullptr, "IfOnline", "IfNotOnline", "IfOffline", "IfNotOffline"};
constexpr long CONDITION_COUNT = 5;

const char *created_name(long reltype) {
  switch (reltype) {
    case REL_DEPENDS_ON: return "DependsOn";
    case REL_STARTS_AFTER: return "StartsAfter";
    case REL_HAS_MEMBER: return "HasMember";
    case REL_COLLOCATED: return "Collocated";
    case REL_AFFINITY: return "Affinity";
    case REL_ANTI_COLLOCATED: return "AntiCollocated";
    case REL_ANTI_AFFINITY: return "AntiAffinity";
    case REL_IS_STARTABLE: return "IsStartable";
    case REL_STOPS_AFTER: return "StopsAfter";
    case REL_FORCE_DOWN: return "ForceDown";
    default: return nullptr;
  }
}

long parse_condition(const char *text) {
  for (long c = 1; c < CONDITION_COUNT; ++c)
    if (std::strcmp(text, CONDITION_NAMES[c]) == 0) return c;
  return COND_NONE;
}

// Gives -1 when the text does not start with a digit, and stops at the first non-digit after that,
// so "12x" gives 12.
long parse_order(const char *text) {
  if (!std::isdigit(static_cast<unsigned char>(*text))) return -1;
  long order = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    const long digit = *text - '0';
    // Tested before the multiplication, so the sum below cannot overflow; a number too large for a
    // long becomes LONG_MAX.
    if (order > (LONG_MAX - digit) / 10) return LONG_MAX;
    order = order * 10 + digit;
  }
  return order;
}

}  // namespace

int parseRelForBinder(const char *name, long &reltype, long &relcond, long &order, ZEL_BOOL &mandatory) {
  if (!name) return 0;
  for (const NameEntry &entry : READ_NAMES) {
    const std::size_t length = std::strlen(entry.text);
    if (std::strncmp(name, entry.text, length) != 0) continue;
    const char *rest = name + length;
    reltype = entry.reltype;
    mandatory = 0;
    if (reltype == REL_SELECT) {
      relcond = COND_NONE;
      // Skips the separator: "Selects/2" gives order 2, while plain "Selects" gives -1.
      order = *rest ? parse_order(rest + 1) : -1;
    } else {
      order = -1;
      relcond = *rest ? parse_condition(rest + 1) : COND_NONE;
    }
    return 1;
  }
  return 0;
}

const char *actualizedRelId(long reltype, long relcond) {
  // Built on the first call and not changed afterwards, which keeps the returned c_str() pointers
  // valid. Kinds without a created name keep empty strings, which are returned as null.
  static const auto names = [] {
    std::array<std::array<std::string, CONDITION_COUNT>, REL_KIND_COUNT> table;
    for (long k = 0; k < REL_KIND_COUNT; ++k) {
      const char *base = created_name(k);
      if (!base) continue;
      table[k][0] = base;
      for (long c = 1; c < CONDITION_COUNT; ++c) table[k][c] = std::string(base) + "/" + CONDITION_NAMES[c];
    }
    return table;
  }();
  if (reltype < 0 || reltype >= REL_KIND_COUNT || relcond < 0 || relcond >= CONDITION_COUNT) return nullptr;
  const std::string &name = names[reltype][relcond];
  return name.empty() ? nullptr : name.c_str();
}

}  // namespace zelbind
