#pragma once
// A named time reference of the policy program: an offset from GMT (sign and magnitude,
// see ZelTime.h) or local time. Timeouts given in a reference's time are converted to GMT
// when they are attached to it; when the offset changes, the owner of the references
// re-times every timeout that uses it.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelPart.h"
#include "engine/foundation/ZelTime.h"

// What a time reference needs of the structure that owns the references (the engine's
// object-model structure implements it and registers itself as `current`).
class ZelTimeRefOwner {
 public:
  static inline ZelTimeRefOwner *current = nullptr;

  // Moves every timeout given in the reference `refId` from the old offset to the new one.
  virtual void adjustTimeouts(ZelImmStr::Handle *refId, std::uint32_t oldOffset, std::uint32_t newOffset) = 0;
  // Takes the reference out of the owner's set; true when it was there.
  virtual bool removeTimeRef(ZelTime::Ref *ref) = 0;

 protected:
  ~ZelTimeRefOwner() = default;
};

class ZelTime::Ref : public ZelGlobClassPool<ZelPart::Structure, ZelTime::Ref, 64>::Element {
 public:
  // Column ids of a reference's row in a query table.
  static constexpr unsigned COL_ID = 0x15011;
  static constexpr unsigned COL_DESCRIPTION = 0x15021;
  static constexpr unsigned COL_LOCAL = 0x15030;
  static constexpr unsigned COL_OFFSET = 0x15040;

  // Takes a use of both handles; OFFSET_LOCAL_TIME makes a local reference.
  Ref(ZelImmStr::Handle *id, ZelImmStr::Handle *description, std::uint32_t offset);
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  // Leaves the owner's set of references.
  ~Ref();

  const ZelImmStr &getId() const { return iv_strId; }
  const ZelImmStr &getDescription() const { return iv_strDescription; }
  void setDescription(ZelImmStr::Handle *description) { iv_strDescription.setHandle(description); }
  bool isLocal() const { return iv_fLocal; }
  std::uint32_t getOffsetFromGMT() const { return iv_uOffsetFromGMT; }

  // Sets the local flag from the offset (OFFSET_LOCAL_TIME: local); when the effective
  // offset changes, the owner re-times the timeouts first. True when it changed.
  bool setOffsetFromGMT(std::uint32_t offset);

  // One row of the data-vector writer's output table: id, description, the local flag
  // (only when local) and the offset.
  template <class Table>
  void query(Table *table) const {
    table->addRow();
    table->setData(COL_ID, nullptr, iv_strId.getHandle());
    table->setData(COL_DESCRIPTION, nullptr, iv_strDescription.getHandle());
    if (iv_fLocal) table->setData(COL_LOCAL, nullptr, 1);
    table->setData(COL_OFFSET, nullptr, iv_uOffsetFromGMT);
  }

 private:
  ZelImmStr iv_strId;
  ZelImmStr iv_strDescription;
  bool iv_fLocal;
  std::uint32_t iv_uOffsetFromGMT;
};
