/*
 * Creates variables and resolves their names through the dictionary of the current structure,
 * which therefore has to exist before any of these calls but the handle overload of acquireHandle.
 * Texts go through the same dictionary.
 */
#include "engine/model/ZelVariable.h"

#include <cstring>
#include <string>

#include "engine/model/ZelStructure.h"

ZelVariable::ZelVariable(ZelImmStr::Handle *id, std::uint32_t number, const char *text)
    : iv_strId(id), iv_uNumber(number), iv_strText(text, ZelStructure::current->dictionary()) {}

void ZelVariable::setText(const char *text) { iv_strText.setText(text, ZelStructure::current->dictionary()); }

ZelImmStr::Handle *ZelVariable::locateHandle(const char *name) {
  return ZelStructure::current->dictionary().locateHandle(name);
}

ZelImmStr::Handle *ZelVariable::acquireHandle(const char *name) {
  return ZelStructure::current->dictionary().acquireHandle(name);
}

ZelImmStr::Handle *ZelVariable::acquireHandle(ZelImmStr::Handle *name) {
  ZelImmStr::incUsage(name);
  return name;
}

// Both outputs are cleared first, so a null or plain reference leaves them null. With
// "count@press" the result names "count", and either the resource "press" or, if there is none, a
// handle for "press" is set.
ZelImmStr::Handle *ZelVariable::acquireHandle(const char *reference, ZelResource **resource,
                                              ZelImmStr::Handle **missingId) {
  *resource = nullptr;
  *missingId = nullptr;
  if (reference == nullptr) return nullptr;
  const char *at = std::strchr(reference, '@');
  if (at == nullptr) return acquireHandle(reference);
  *resource = ZelStructure::current->locateResource(at + 1);
  if (*resource == nullptr) *missingId = ZelStructure::current->dictionary().acquireHandle(at + 1);
  return acquireHandle(std::string(reference, at).c_str());
}
