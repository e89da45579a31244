#pragma once
// A managed relationship (a resource of VEK.ManagedRelationship): from one source resource
// to one or more targets (resources, resources that stand for groups, equivalencies), with
// a kind and a condition. Its targets are its MBRS list; each target lists it in TGTS_OF,
// the source in SRC_OF. Its group is its source's group.
//
// Validity counts. The member count is the number of targets that count (ResBase's
// countsAsMember); the relationship carries one invalid mark while none counts, and one
// while it is in error. Its count is its own: it never reaches its source's group. A
// change of the counted targets lets the source recheck its support.
#include <cstdint>

#include "daemon/model/RG.h"
#include "daemon/model/ResBase.h"

class Node;

enum Relationship : uint32_t {
  NONE = 0,
  COLLOCATE = 1,
  ANTICOLLOCATE = 2,
  AFFINITY = 3,
  ANTIAFFINITY = 4,
  STARTABLE = 5,
  STARTAFTER = 6,
  DEPENDSON = 7,
  DEPENDSONANY = 8,
  STOPSAFTER = 9,
  FORCEDOWN = 10
};

enum Conditional : uint32_t { NOCONDITION = 0, IFONLINE = 1, IFOFFLINE = 2, IFNOTONLINE = 3, IFNOTOFFLINE = 4 };

struct RelType_t {
  uint32_t Rel;
  uint32_t Cond;
};

class ManagedRelationship : public ResBase {
 public:
  // Joins LISTMGDREL; source and targets are linked by the creator.
  ManagedRelationship(ModelHost &host, const zv_resource_handle_t *handle, const zv_resource_handle_t *sourceHandle,
                      const zv_array_t *targetHandles, uint32_t rel, uint32_t cond, const char *name, ModelRcp *rcp);
  ~ManagedRelationship() override;

  ResKind getKind() override { return RELATIONSHIP; }
  void getTrees(ResList &trees, ResBase *pRes) override;
  void incInvalidCnt(int count, bool locked) override;
  void decInvalidCnt(int count, bool locked) override;
  void incMembCnt(int count, bool locked) override;
  void decMembCnt(int count, bool locked) override;
  void objUnDef(bool recursing) override;
  // A walk copy of MBRS leaves out resources that have no state information yet.
  ResList *getPtr(ObjChg_t type, bool locked, bool actual) override;
  char *getClassName() override;
  bool notReferenced(bool locked) override;

  // Applies a changed definition (null: unchanged); whether anything but the name changed.
  bool changeRelObj(const zv_resource_handle_t *sourceHandle, const zv_array_t *targetHandles, uint32_t rel,
                    uint32_t cond, const char *name, ResList *newTargets, Resource *source);
  // The source, and with it the relationship's group and source handle (none clears both).
  void setSource(Resource *source);
  Resource *getSource() const { return MgdRelSrc; }
  const zv_resource_handle_t *getSourceRH() const { return &MgdRelSrcRH; }
  RelType_t getRelType();
  // `which` true sets the kind, false the condition.
  void modifyRelType(uint32_t value, bool which);
  ResList *getSupporters() { return getMembers(); }
  unsigned getSupporterCnt();
  void setDangling(bool dangling) { MgdRelDangling = dangling; }
  // Recounts the targets that count and moves the member count there.
  void updMbrCnt();

  // ---- Targets and source (RelationshipTargets.cpp) ----
  // Writes the list (the platform's empty array for none) as the Target attribute inside
  // the open update; the group form writes the current targets less those inside `group`.
  cu_error_t *setAttrTgts(const ResList *targets, bool repl, bool wqt);
  cu_error_t *setAttrTgts(RG *group, bool repl, bool wqt);
  // Replaces the targets in the model (the list becomes the relationship's own).
  void updTgts(ResList *targets);
  // A target that is going away leaves the targets and the Target attribute.
  void updTgt(ResBase *target, bool repl, bool wqt);
  void updSrc(Resource *source);
  // The target resources located on a node that is going away leave, in one write.
  void updByNode(Node *node, bool repl, bool wqt);
  cu_error_t *delfromReg(bool repl, bool wqt);
  // The tree of the source's group is marked changed.
  void sourceTreeChanged();

  RelType_t MgdRelType;
  ResBase *MgdRelSource = nullptr;
  Resource *MgdRelSrc = nullptr;
  zv_resource_handle_t MgdRelSrcRH{};
  zv_array_t *MgdRelTgtRH = nullptr;
  rm_attribute_value_t *MRAttr = nullptr;
  bool MgdRelDangling = false;
  bool MgdRelValid = false;

 private:
  ModelHost &host() const { return *modelHost(); }
  // Replaces the targets with `targets` in the model and recounts; the source's verdict
  // is withdrawn before and given after.
  void replaceTargets(ResList *targets);
};
