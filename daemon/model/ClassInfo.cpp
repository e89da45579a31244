/*
 * Holds the record of one resource class and turns the class names in its attribute values into
 * class ids through the object directory. The setters for the start sequence, supporting classes
 * and share counts share one path: they read the value's array, resolve each name and build a new
 * array without the lock, then swap it in under itsLock. A null value or an empty array clears
 * what was stored. The start sequence and share counts are handed out as fresh copies made under
 * the same lock, so a later setter cannot free what a caller is still reading.
 */
#include "daemon/model/ClassInfo.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

const zv_array_t *arrayOf(const zv_value_t *value) { return value != nullptr ? value->array : nullptr; }

// The (name, number) pair of one structured-data element of an attribute array, or false
// when the element does not have that shape.
bool namedNumber(const zv_value_t &element, const char *&name, uint32_t &number) {
  // Elements past the second are ignored. On false, name and number stay untouched, so callers
  // initialise them first.
  const zv_structured_data_t *sd = element.sd;
  if (sd == nullptr || sd->element_count < 2 || sd->elements[0].data_type != ZV_CHAR_PTR) return false;
  name = sd->elements[0].value.text;
  number = sd->elements[1].value.u32;
  return true;
}

}  // namespace

// The known flag separates an unresolved name from a resolved one, since 0 is also what an
// unresolved name returns. A null name or a null directory counts as unknown and is only traced.
wqt_resource_class_id_t ClassInfo::knownClassId(const char *name, bool &known) const {
  ClassInfo *info = (its_Classes != nullptr && name != nullptr) ? its_Classes->findClassByName(name) : nullptr;
  known = info != nullptr;
  if (!known) traceInfo(1, "ClassInfo: class %s is not known to the daemon", name != nullptr ? name : "(null)");
  return known ? info->getClassId() : 0;
}

ClassInfo::ClassInfo(wqt_resource_class_id_t classId, mc_rsrc_class_props_t properties, const char *className,
                     ObjectDirectory *classes)
    : its_Classes(classes),
      mc_class_id(classId),
      mc_properties(properties),
      itsClsName(className != nullptr ? strdup(className) : nullptr),
      itsHasOpState((properties & MC_RSRC_CLASS_HAS_CTRL_INTERFACE) != 0),
      itsHasMoveState((properties & MC_RSRC_CLASS_SUPPORTS_MOVE) != 0),
      its_Controllable((properties & MC_RSRC_CLASS_HAS_CTRL_INTERFACE) != 0) {
  // strdup returning null for a real name means memory ran out; a null className is accepted and
  // leaves the record nameless.
  if (className != nullptr && itsClsName == nullptr) throw std::bad_alloc();
  if (properties & MC_RSRC_CLASS_MTYPE_SUBDIVIDED)
    itsMgmtType = MC_RSRC_CLASS_MTYPE_SUBDIVIDED;
  else if (properties & MC_RSRC_CLASS_MTYPE_CENTRALIZED)
    itsMgmtType = MC_RSRC_CLASS_MTYPE_CENTRALIZED;
  // Tested apart from the other two so that it overrides them: properties 0xA000 (0x2000 and
  // 0x8000) end as 0x8000. With none of the three bits the type stays 0.
  if (properties & MC_RSRC_CLASS_MTYPE_GLOBALIZED) itsMgmtType = MC_RSRC_CLASS_MTYPE_GLOBALIZED;
  if (itsHasMoveState) traceInfo(1, "Resource class supports Move protocol - %s", itsClsName != nullptr ? itsClsName : "");
}

ClassInfo::~ClassInfo() {
  // The arrays come from new[] and the name from strdup, so each needs its own kind of release.
  delete[] itsStartSequence;
  delete[] itsSupportClass;
  delete[] itsShareCount;
  freeAttrNames();
  std::free(itsClsName);
}

mc_rsrc_class_props_t ClassInfo::getProperties() {
  dorv_base::MutexLock guard(itsLock);
  return mc_properties;
}

uint32_t ClassInfo::getType() {
  dorv_base::MutexLock guard(itsLock);
  return itsRsrcType;
}

void ClassInfo::setType(uint32_t type) {
  dorv_base::MutexLock guard(itsLock);
  if (type <= WQT_TYPE_CONCURRENT) {
    itsRsrcType = type;
    return;
  }
  // A refused type leaves the earlier value in place, which is 0x7fffffff until a first valid
  // call.
  traceInfo(1, "ClassInfo::setType 3174-106 Managed resource has an invalid resource type %u.", type);
}

void ClassInfo::setStartSeq(const zv_value_t *value) {
  const zv_array_t *names = arrayOf(value);
  uint32_t count = names != nullptr ? names->element_count : 0;
  auto *ids = count != 0 ? new wqt_resource_class_id_t[count] : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    bool known = false;
    // An unknown name keeps its slot with id 0, so the positions and the count match the
    // attribute.
    ids[i] = knownClassId(names->elements[i].text, known);
  }
  dorv_base::MutexLock guard(itsLock);
  delete[] itsStartSequence;
  itsStartSequence = ids;
  itsStartSequenceCnt = count;
}

void ClassInfo::getStartSeq(uint32_t &count, wqt_resource_class_id_t *&ids) {
  dorv_base::MutexLock guard(itsLock);
  count = itsStartSequenceCnt;
  ids = nullptr;
  if (count == 0) return;
  ids = new wqt_resource_class_id_t[count];
  std::memcpy(ids, itsStartSequence, count * sizeof *ids);
}

void ClassInfo::setSupportCls(const zv_value_t *value) {
  const zv_array_t *entries = arrayOf(value);
  uint32_t count = entries != nullptr ? entries->element_count : 0;
  auto *support = count != 0 ? new classIdRel_t[count] : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const char *name = nullptr;
    uint32_t rel = 0;
    bool known = false;
    // This line must run before the next, because knownClassId sets known. A malformed element or
    // unknown name leaves it false and the slot becomes {0, 0}, keeping the count equal to the
    // attribute's.
    support[i].id = namedNumber(entries->elements[i], name, rel) ? knownClassId(name, known) : 0;
    support[i].rel = known ? rel : 0;
  }
  dorv_base::MutexLock guard(itsLock);
  delete[] itsSupportClass;
  itsSupportClass = support;
  itsSupportClassCnt = count;
}

void ClassInfo::setShareCnt(const zv_value_t *value) {
  const zv_array_t *entries = arrayOf(value);
  uint32_t count = entries != nullptr ? entries->element_count : 0;
  auto *shares = count != 0 ? new classIdShrCnt[count] : nullptr;
  uint32_t stored = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char *name = nullptr;
    uint32_t cnt = 0;
    bool known = false;
    if (!namedNumber(entries->elements[i], name, cnt)) continue;
    wqt_resource_class_id_t id = knownClassId(name, known);
    // Unlike the supporting classes, unusable entries are dropped and the rest close up: of three
    // entries with an unknown second one, two are stored and the total is 2.
    if (known) shares[stored++] = {id, cnt};
  }
  dorv_base::MutexLock guard(itsLock);
  delete[] itsShareCount;
  itsShareCount = shares;
  itsShareCountTotal = stored;
}

void ClassInfo::getShareCounts(uint32_t &count, classIdShrCnt *&counts) {
  dorv_base::MutexLock guard(itsLock);
  count = itsShareCountTotal;
  counts = nullptr;
  // Tests the total and not the pointer, since an array whose entries were all dropped is
  // allocated but holds nothing.
  if (count == 0) return;
  counts = new classIdShrCnt[count];
  std::memcpy(counts, itsShareCount, count * sizeof *counts);
}

void ClassInfo::setAttrNames(char **names, uint32_t count) {
  // The old names go first, while attrCnt still gives their number. An array passed in must
  // therefore not be the one the record already holds.
  freeAttrNames();
  attrNames = names;
  attrCnt = count;
  itsAttrNameAvail = true;
  for (uint32_t i = 0; i < count; ++i)
    if (names[i] != nullptr && std::strcmp(names[i], "AggregateResource") == 0) itsHasAggregate = true;
}

void ClassInfo::freeAttrNames() {
  for (uint32_t i = 0; i < attrCnt; ++i) std::free(attrNames[i]);
  delete[] attrNames;
  attrNames = nullptr;
  attrCnt = 0;
}
