#pragma once
// What the daemon knows of one WQT resource class: its id and properties, resource type,
// start sequence, supporting classes, share counts, time-outs and which state attributes
// its resources have. One record per class, filled from the class's persistent attributes.
#include <cstdint>

#include "platform/base/ResourceHandle.h"
#include "platform/base/States.h"
#include "platform/base/ThreadSafety.h"
#include "platform/base/Values.h"

typedef uint32_t mc_rsrc_class_props_t;

enum : mc_rsrc_class_props_t {
  MC_RSRC_CLASS_HAS_CTRL_INTERFACE = 0x4,
  MC_RSRC_CLASS_SUPPORTS_MOVE = 0x200,
  MC_RSRC_CLASS_MTYPE_SUBDIVIDED = 0x2000,
  MC_RSRC_CLASS_MTYPE_CENTRALIZED = 0x4000,
  MC_RSRC_CLASS_MTYPE_GLOBALIZED = 0x8000
};

// A supporting class with its relationship (a Relationship value of managed relationships).
struct classIdRel_t {
  wqt_resource_class_id_t id;
  uint32_t rel;
};

struct classIdShrCnt {
  wqt_resource_class_id_t id;
  uint32_t cnt;
};

class ObjectDirectory;

class ClassInfo {
 public:
  // `classes` resolves the class names of the attribute values (none: no name is known).
  ClassInfo(wqt_resource_class_id_t classId, mc_rsrc_class_props_t properties, const char *className,
            ObjectDirectory *classes);
  ~ClassInfo();
  ClassInfo(const ClassInfo &) = delete;
  ClassInfo &operator=(const ClassInfo &) = delete;

  mc_rsrc_class_props_t getProperties();
  uint32_t getType();
  // Stores 0, 1 or 2; a larger value is refused with error 3174-106 in the trace.
  void setType(uint32_t type);

  // Each setter below takes an attribute value of the class; a later call replaces what an
  // earlier one stored (arrays are reallocated to the new size).
  void setStartSeq(const zv_value_t *value);      // array of class names
  void setSupportCls(const zv_value_t *value);    // array of (class name, relationship)
  void setShareCnt(const zv_value_t *value);      // array of (class name, count)
  // New copies that the caller frees with delete[]; count 0 and none when empty.
  void getStartSeq(uint32_t &count, wqt_resource_class_id_t *&ids);
  void getShareCounts(uint32_t &count, classIdShrCnt *&counts);
  const classIdRel_t *getSupportCls() const { return itsSupportClass; }
  uint32_t getSupportCnt() const { return itsSupportClassCnt; }

  void modifyTO(const zv_value_t *value) { itsTimeOut = value->u32; }
  void modifyDependsOn(bool dependsOn) { itsDependsOn = dependsOn; }
  void modifyRetryCnt(const zv_value_t *) {}

  // Attribute names asked for: the array itself (owned by the record) and its count.
  void getAttrName(uint32_t &count, char **&names) const {
    count = attrCnt;
    names = attrNames;
  }
  // Takes over a new[] array of strdup'ed names; "AggregateResource" among them marks the
  // class as one with aggregates.
  void setAttrNames(char **names, uint32_t count);

  wqt_resource_class_id_t getClassId() const { return mc_class_id; }
  const char *getClsName() const { return itsClsName; }
  bool clsAttrAvail() const { return itsClsAttrAvail; }
  void setClsAttrAvail(bool available) { itsClsAttrAvail = available; }
  bool attrNameAvail() const { return itsAttrNameAvail; }
  uint32_t stateQueried(uint32_t bits) const { return itsStateQueried & bits; }
  void setStateQueried(uint32_t bits) { itsStateQueried |= bits; }
  uint32_t getMgmtType() const { return itsMgmtType; }
  void setMgmtType(uint32_t type) { itsMgmtType = type; }
  bool getOpQuorumState() const { return itsHasOpQuorumState; }
  void setOpQuorumState(bool has) { itsHasOpQuorumState = has; }
  bool getHasOpState() const { return itsHasOpState; }
  bool getHasMoveState() const { return itsHasMoveState; }
  bool getSupportsMove() const { return itsHasMoveState; }
  bool isMyClass() const { return itsIsMyClass; }
  void setMyClass(bool mine) { itsIsMyClass = mine; }
  bool isControllable() const { return its_Controllable; }
  bool hasDependsOn() const { return itsDependsOn; }
  bool hasAggregate() const { return itsHasAggregate; }
  uint32_t getTimeOut() const { return itsTimeOut; }
  uint32_t getPendingTO() const { return itsPendingTO; }
  int32_t getOnlineRetries() const { return its_OnlineRetries; }

 private:
  void freeAttrNames();
  // The id of a class the directory knows, 0 for an unknown name.
  wqt_resource_class_id_t knownClassId(const char *name, bool &known) const;

  ObjectDirectory *const its_Classes;
  // Guards the properties, the type, the start sequence and the share counts.
  dorv_base::AnnotatedMutex itsLock;
  wqt_resource_class_id_t mc_class_id;
  mc_rsrc_class_props_t mc_properties GUARDED_BY(itsLock);
  char *itsClsName;
  bool itsClsAttrAvail = false;
  bool itsAttrNameAvail = false;
  uint32_t itsStateQueried = 0;
  bool itsHasOpState;
  bool itsHasMoveState;
  bool itsHasOpQuorumState = false;
  bool itsHasAggregate = false;
  bool itsIsMyClass = false;
  bool itsDependsOn = false;
  bool its_Controllable;
  uint32_t itsRsrcType GUARDED_BY(itsLock) = 0x7fffffff;
  wqt_resource_class_id_t *itsStartSequence GUARDED_BY(itsLock) = nullptr;
  uint32_t itsStartSequenceCnt GUARDED_BY(itsLock) = 0;
  uint32_t itsMgmtType = 0;
  uint32_t itsSupportClassCnt = 0;
  classIdRel_t *itsSupportClass = nullptr;
  classIdShrCnt *itsShareCount GUARDED_BY(itsLock) = nullptr;
  uint32_t itsShareCountTotal GUARDED_BY(itsLock) = 0;
  uint32_t itsTimeOut = 10;
  uint32_t itsPendingTO = 10;
  int32_t its_OnlineRetries = 5;
  char **attrNames = nullptr;
  uint32_t attrCnt = 0;
};
