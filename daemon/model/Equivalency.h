#pragma once
// An equivalency: a set of interchangeable resources of one member class, listed statically
// or selected by a WQT select string, with a selection policy and the minimum number of
// members it needs to be valid. Equivalencies of nodes are the allowed-node lists of
// resource groups; the daemon's own "defaultNodeList" holds every node of the peer domain.
//
// Counts. The member count follows MBRS (see ResBase::chgResinList); the invalid count
// starts at 1 and drops to 0 when the minimum is reached, and the object is valid exactly
// while it is 0 (one more mark while it is in error). The first member raises, and the loss
// of the last lowers, the member count of every relationship that targets the equivalency.
// The mark a group carries for an empty allowed-node list is the group's own, kept where the
// group recomputes its allowed nodes.
#include <cstdint>
#include <string>

#include "daemon/model/ResBase.h"

class Node;

enum EquSelPolicy : int32_t {
  ANY = 0,
  ORDERED = 1,
  SELPOL_FAILBACK = 2,
  SELPOL_HOTSTANDBY = 4,
  SELPOL_NO_FAILURE = 8,
  SELPOL_UNCONTROLLABLE = 16
};

class Equivalency : public ResBase {
 public:
  // Appends itself to LISTEQU and takes its subscriptions. An empty select string is none;
  // a member class known to the daemon gives the member class id.
  Equivalency(ModelHost &host, const zv_resource_handle_t *handle, const char *name, const char *memberClass,
              const char *selectString, EquSelPolicy policy, uint32_t minimum, const zv_array_t *subscriptions,
              ModelRcp *rcp);
  ~Equivalency() override;

  ResKind getKind() override { return EQUIVALENCY; }
  wqt_resource_class_id_t getClassId() override { return EquClassId; }
  void doWork(ResWork *work) override;
  // The removed members (RESET_TREE) and changed attributes told to the engine
  // (GroupWork.cpp).
  void doKARVWork(ResWork *work, bool internal) override;
  // Unlinks the equivalency from the model and marks it for deletion; never the daemon's
  // default node equivalency.
  void objUnDef(bool recursing) override;
  // The trees of the relationships that target it and of the groups that use it as
  // allowed nodes.
  void getTrees(ResList &trees, ResBase *pRes) override;
  void incInvalidCnt(int count, bool locked) override;
  void decInvalidCnt(int count, bool locked) override;
  void incMembCnt(int count, bool locked) override;
  void decMembCnt(int count, bool locked) override;
  // INVALID_RES and EQV_RMVDMBRS are the equivalency's own; a walk copy of MBRS leaves out
  // resources that have no state information yet.
  ResList *getPtr(ObjChg_t type, bool locked, bool actual) override;
  void setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) override;
  bool hasPtr(ObjChg_t type) override;
  char *getClassName() override;

  // Texts, under the object lock (none clears).
  void setSelectStr(const char *selectString);
  void setMbrClass(const char *memberClass);
  // Copies; "" when none.
  std::string getSelectStr();
  std::string getMbrClass();
  bool isSelect();
  void setClassId(wqt_resource_class_id_t classId) { EquClassId = classId; }
  EquSelPolicy getPolicy();
  void modifyPolicy(EquSelPolicy policy) { EquPolicy = policy; }
  uint32_t getMinimum() const { return EquMinimum; }
  // A new minimum also moves the mark for having fewer members than that.
  void setMinimum(uint32_t minimum);
  // Takes (true) or releases (false) the object lock around member-list work of others.
  void lockMbrs(bool take);
  // Recounts the members that count (nodes and fixed resources always, floating and
  // concurrent resources while they have constituents) and moves the member count there.
  void updMbrCnt();

  // Applies a changed definition (null: unchanged); whether anything changed.
  bool changeEqObj(const char *name, const char *memberClass, const zv_array_t *memberHandles,
                   const char *selectString, EquSelPolicy policy, uint32_t minimum, const zv_array_t *subscriptions,
                   ResList *newMembers);
  // Deletes the equivalency's row inside the open update and rewrites the rows that name
  // it (relationships' Target, groups' AllowedNode); changes no model link.
  cu_error_t *delfromReg(bool repl, bool wqt);

  // ---- Members (EquivalencyMembers.cpp) ----
  // Its control point reports the members and invalid members (call it holding no lock of
  // the equivalency).
  void reportMembers();
  // Writes the static Membership attribute inside the open update; nothing for the daemon's
  // own equivalency or one with a select string. An error is released when `wqt`.
  cu_error_t *setAttrMbrs(const ResList *members, bool repl, bool wqt);
  // The handle array of a list of objects (the platform's empty array for none).
  static zv_array_t *bldArray(const ResList *members);
  // Adds or removes one member, keeping the member's EQUIVS in step, and lets the groups
  // that use the equivalency recompute their allowed nodes when the members changed.
  void updMbr(chgd_t chg, ResBase *member, bool repl, bool wqt);
  // Drops the fixed members located on a node that is going away.
  void updByNode(Node *node, bool repl, bool wqt);
  // Replaces the static members (the list becomes the equivalency's own; none clears them)
  // and drops a select string with its registrations.
  void updMbrs(ResList *members, wqt_resource_class_id_t classId);
  // Replaces the select string: the members and the old selection go, the new one is
  // registered.
  void updSelStr(const char *selectString, wqt_resource_class_id_t classId);
  // A resource of the selection was defined: a member when it may be one.
  void ResDef(ResBase *resource);
  // Whether a resource found by the selection may be a member; when not, it is recorded as
  // an invalid member.
  bool verifyDynamicSelectRes(ResBase *resource);

  EquSelPolicy EquPolicy;
  rm_attribute_value_t *EquAttr = nullptr;
  uint32_t EquMinimum;
  ResList *itsRemvdRes = nullptr;

 private:
  ModelHost &host() const { return *modelHost(); }
  // Copies of the equivalency's lists as they are now (none when empty).
  ResList *copyOf(ObjChg_t type) { return getPtr(type, false, false); }
  // The groups that use the equivalency recompute their allowed nodes.
  void tellGroups(const ResList *groups);
  // The trees of the relationships that target the equivalency are marked changed.
  void markRelationshipTrees();
  // The invalid members leave INVALID_RES, and the equivalency leaves their lists.
  void clearInvalidMembers();
  // The member class id and its name.
  void takeMemberClass(wqt_resource_class_id_t classId);
  // The mark for having fewer members than the minimum, under the lock.
  int32_t belowMinimumMark() const { return its_MbrCnt.load() < EquMinimum ? 1 : 0; }
};
