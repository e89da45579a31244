#pragma once
// The texts under which the engine names daemon objects ("config/pointer", a reset's node).
// Each object the bridge hands to the engine gets a number of its own, never reused while
// the process runs, written as "%p" writes a non-null pointer ("0x1f") so that the engine's
// own "%p" reading gets the same value; "0x0" reads back as null and names the cluster. A
// number turns back into an object only while the engine holds the object: an entry leaves
// when the hold ends. Used only by the holder of the engine lock.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class ResBase;

class EngineHandles {
 public:
  // The object's text; a new number when it is not held yet.
  std::string enter(ResBase *object);
  // The object leaves the table; false when it was not in it.
  bool leave(ResBase *object);
  // Empties the table; the objects it held, in no order.
  std::vector<ResBase *> takeAll();
  bool holds(ResBase *object) const { return its_Numbers.count(object) != 0; }
  std::size_t size() const { return its_Objects.size(); }

  enum Parsed { PARSED_NULL, PARSED_OBJECT, PARSED_STALE, PARSED_BAD };
  // Reads a text as "%p" reads it: PARSED_BAD when it does not parse, PARSED_NULL for the
  // null text, PARSED_STALE for a number that names no held object.
  Parsed find(const char *text, ResBase *&object) const;
  // The number as "%p" reads it, as the engine itself passes it back.
  Parsed find(const void *number, ResBase *&object) const;

  static std::string text(uint64_t number);

 private:
  uint64_t its_Next = 0;
  std::unordered_map<uint64_t, ResBase *> its_Objects;
  std::unordered_map<ResBase *, uint64_t> its_Numbers;
};
