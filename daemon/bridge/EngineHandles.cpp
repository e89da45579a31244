#include "daemon/bridge/EngineHandles.h"

#include <cstdio>

std::string EngineHandles::text(uint64_t number) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(number));
  return buffer;
}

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

EngineHandles::Parsed EngineHandles::find(const char *text, ResBase *&object) const {
  object = nullptr;
  void *number = nullptr;
  if (text == nullptr || std::sscanf(text, "%p", &number) != 1) return PARSED_BAD;
  return find(number, object);
}

EngineHandles::Parsed EngineHandles::find(const void *number, ResBase *&object) const {
  object = nullptr;
  if (number == nullptr) return PARSED_NULL;
  auto at = its_Objects.find(reinterpret_cast<uintptr_t>(number));
  if (at == its_Objects.end()) return PARSED_STALE;
  object = at->second;
  return PARSED_OBJECT;
}
