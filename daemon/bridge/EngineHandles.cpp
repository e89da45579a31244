/*
 * Gives objects numbers that stand for them in text and turns such texts back into objects. Two
 * maps, object to number and number to object, change together. A number read from text is only
 * looked up, never followed as a pointer, so one that has left is reported as stale.
 */
#include "daemon/bridge/EngineHandles.h"

#include <charconv>
#include <cstdio>
#include <cstring>

std::string EngineHandles::text(uint64_t number) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(number));
  return buffer;
}

// An object already entered keeps its number. its_Next only grows, even across leave and takeAll,
// so an old text cannot come to name a newer object.
std::string EngineHandles::enter(ResBase *object) {
  auto [at, added] = its_Numbers.try_emplace(object, its_Next + 1);
  if (added) its_Objects[++its_Next] = object;
  return text(at->second);
}

bool EngineHandles::leave(ResBase *object) {
  auto at = its_Numbers.find(object);
  if (at == its_Numbers.end()) return false;
  its_Objects.erase(at->second);
  its_Numbers.erase(at);
  return true;
}

std::vector<ResBase *> EngineHandles::takeAll() {
  std::vector<ResBase *> objects;
  for (const auto &[object, number] : its_Numbers) objects.push_back(object);
  its_Objects.clear();
  its_Numbers.clear();
  return objects;
}

namespace {

// The number of a text as text() writes it ("0x" and at most 16 hex digits, nothing after);
// false for any other form.
bool readWritten(const char *text, uintptr_t &number) {
  // An empty text fails on the first test, before text[1] is read.
  if (text[0] != '0' || text[1] != 'x') return false;
  const char *digits = text + 2;
  const char *end = digits + std::strlen(digits);
  if (end == digits || end - digits > 16) return false;
  const std::from_chars_result read = std::from_chars(digits, end, number, 16);
  // Stopping short of the end means a foreign character, as in "0x1g".
  return read.ec == std::errc() && read.ptr == end;
}

}  // namespace

EngineHandles::Parsed EngineHandles::find(const char *text, ResBase *&object) const {
  object = nullptr;
  if (text == nullptr) return PARSED_BAD;
  uintptr_t written = 0;
  if (readWritten(text, written)) return find(reinterpret_cast<const void *>(written), object);
  // Any other form as "%p" reads it.
  void *number = nullptr;
  if (std::sscanf(text, "%p", &number) != 1) return PARSED_BAD;
  return find(number, object);
}

EngineHandles::Parsed EngineHandles::find(const void *number, ResBase *&object) const {
  object = nullptr;
  // "0x0" ends here, as null rather than stale.
  if (number == nullptr) return PARSED_NULL;
  auto at = its_Objects.find(reinterpret_cast<uintptr_t>(number));
  if (at == its_Objects.end()) return PARSED_STALE;
  object = at->second;
  return PARSED_OBJECT;
}
