#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "engine/language/DataVectorFormat.h"

namespace ZelPCode {

// An opcode map: its elements in the order of the instruction table, found by opcode in
// constant time through the group and number bytes (every group lies in 0x01 to 0x08, whose
// low three bits tell them apart).
// `Element` gives getInstructionCode().
template <class Element>
class OpcodeIndex {
 public:
  explicit OpcodeIndex(std::vector<Element> elements) : iv_elements(std::move(elements)) {
    iv_slots.fill(nullptr);
    for (const Element &element : iv_elements) iv_slots[slot(element.getInstructionCode())] = &element;
  }
  OpcodeIndex(const OpcodeIndex &) = delete;
  OpcodeIndex &operator=(const OpcodeIndex &) = delete;

  // The element of an opcode, or none.
  const Element *locate(ZelDataVector::Word opcode) const {
    const Element *element = iv_slots[slot(opcode)];
    return element && element->getInstructionCode() == opcode ? element : nullptr;
  }
  const std::vector<Element> &elements() const { return iv_elements; }

 private:
  static constexpr std::size_t cv_numberOfSlots = 8 * 256;
  static std::size_t slot(ZelDataVector::Word opcode) {
    return (opcode >> 16) & (cv_numberOfSlots - 1);
  }

  std::vector<Element> iv_elements;
  std::array<const Element *, cv_numberOfSlots> iv_slots;
};

}  // namespace ZelPCode
