#pragma once
// Serial 32-bit references of live objects, written into resource variables and turned
// back into the object; a reference that names no live object finds nothing. References
// are never 0 and are not reused while their object lives.
#include <cstdint>
#include <unordered_map>

template <class T>
class ZelReferenceMap {
 public:
  std::uint32_t add(T *object) {
    do {
      ++iv_uLast;
    } while (iv_uLast == 0 || iv_map.count(iv_uLast) != 0);
    iv_map[iv_uLast] = object;
    return iv_uLast;
  }
  void remove(std::uint32_t reference) { iv_map.erase(reference); }
  T *locate(std::uint32_t reference) const {
    const auto found = iv_map.find(reference);
    return found != iv_map.end() ? found->second : nullptr;
  }

 private:
  std::unordered_map<std::uint32_t, T *> iv_map;
  std::uint32_t iv_uLast = 0;
};
