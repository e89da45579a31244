#pragma once
// A resource group (a resource of VEK.ResourceGroup): its attributes, the state and move
// status the engine reports for it, its members (the Resource objects in its MBRS list,
// those that stand for nested groups included), its allowed nodes (ALLOWEDNODES: the
// members of its allowed-node equivalency, or one node) and its excluded nodes. A top-level
// group heads a tree (Root), the unit the engine knows.
//
// Validity counts. A group's invalid count is its own marks (no counted member, no allowed
// node, in error) plus what its contents pass up: one for each invalid member resource and
// the whole count of each nested group except that group's no-member mark, which its
// parent sees as the member it lacks instead. The group passes its count the same way to
// the container it is counted in: its parent group, or at the top its root. A group moved
// to another container takes its count with it (moveCountsTo).
#include <cstdint>
#include <string>
#include <vector>

#include "daemon/model/Request.h"
#include "daemon/model/ResBase.h"

class Equivalency;
class ManagedRelationship;
class Node;

struct RGAttr_t {
  uint32_t ManualMode = 0;
  uint32_t MemberLocation = 0;
  uint32_t Priority = 0;
  uint32_t NominalState = 0;
  bool Mandatory = false;
  bool Restartable = false;
  bool Controllable = false;
  uint32_t ShareCount = 0;
};

// Relationships collected by an undefine that spans a whole group (RG::delfromReg).
using RelList = std::vector<ManagedRelationship *>;

class RG : public ResBase {
 public:
  // The twelve steps of a new group: its root and standing resource, two invalid marks,
  // its allowed node (the default node equivalency for none), excluded list, subscriptions,
  // top group and move status. An allowed-node handle of none is all zero.
  RG(ModelHost &host, const zv_resource_handle_t *handle, const zv_resource_handle_t *allowedNodeHandle,
     const char *name, uint32_t memberLocation, uint32_t priority, wqt_opstate_t nominalState, ModelRcp *rcp,
     ResBase *allowedNode, const zv_array_t *excludedList, const zv_array_t *subscriptions);
  ~RG() override;

  ResKind getKind() override { return RESGROUP; }
  // Marked for deletion: the standing resource is asked first, then the group itself.
  void deleteMe(bool onKARVQ) override;
  void doWork(ResWork *work) override;
  // The group's changed attributes and request lists told to the engine (GroupWork.cpp).
  void doKARVWork(ResWork *work, bool internal) override;
  void getTrees(ResList &trees, ResBase *pRes) override;
  void incInvalidCnt(int count, bool locked) override;
  void decInvalidCnt(int count, bool locked) override;
  void incMembCnt(int count, bool locked) override;
  void decMembCnt(int count, bool locked) override;
  void objUnDef(bool recursing) override;
  ResList *getPtr(ObjChg_t type, bool locked, bool actual) override;
  void setPtr(ObjChg_t type, ResList *ptr, bool locked, bool actual) override;
  bool hasPtr(ObjChg_t type) override;
  char *getClassName() override;
  bool notReferenced(bool locked) override;
  ResBase *enclosingGroup() override;
  unsigned getPriority() override { return RGPriority; }

  // ---- The check of an engine order for a member (TreeActionChecks.cpp) ----
  // The engine must know the group, the group must stay, and its tree must pass.
  bool isActionValid(Action *action) override;

  // ---- Definition and change (RG.cpp) ----
  // Applies a changed definition; null pointers leave a value unchanged, numbers change
  // when they differ. The tree is marked changed unless only the name changed.
  void changeRGObj(const zv_resource_handle_t *allowedNodeHandle, const char *name, uint32_t memberLocation,
                   uint32_t priority, wqt_opstate_t nominalState, const zv_array_t *excludedList,
                   const zv_array_t *subscriptions, ResBase *allowedNode);
  // Renames the group; members record the new group name, and the top-group name follows
  // down the tree when the group is its base.
  void modifyName(const char *name);
  void setRGTopGroup(const char *name);
  void setMbrRGsTopGroup(const char *name);
  std::string getRGTopGroup();
  void setRGState(wqt_opstate_t state);
  void setRGMoveStatus(uint32_t status, const token_t &token);
  // The move status last set (setRGMoveStatus), without its token.
  uint32_t getRGMoveStatus() {
    std::lock_guard<std::mutex> guard(its_Lock);
    return pMoveStatus->elements[0].value.u32;
  }
  // ManualMode, MemberLocation, Priority and NominalState; the rest zero.
  RGAttr_t getAttr();
  // A copy of the relationships whose source is the standing resource, or none.
  ResList *getRelationships();
  // The resource that stands for the group; with `internalIsNull` none when it is the
  // daemon's own.
  Resource *getRGToRsrc(bool internalIsNull);
  void setRGToRsrc(Resource *resource);
  ResBase *getAllowedNode();
  zv_resource_handle_t getAllowedNodeRH();
  void modifyAllowedNodeRH(const zv_resource_handle_t *handle);
  // A copy of the allowed nodes, or none.
  ResList *getAllowedNodes();
  // Adds a node to the allowed nodes (once).
  void addAllowedNode(Node *node);
  // The validity of the group's tree.
  bool isValid();
  // Whether the group, or a group nested in it, holds a member that is no group.
  bool MbrRsrcExist();
  void chgAttr(unsigned mandatory) { its_Mandatory = mandatory; }
  wqt_opstate_t getRGState() const { return RGState; }
  uint32_t getMbrLoc() const { return RGMbrLocation; }
  wqt_opstate_t getNomState() const { return RGNominalSt; }
  void modifyMbrLoc(uint32_t location) { RGMbrLocation = location; }
  void modifyNomState(wqt_opstate_t state) { RGNominalSt = state; }
  int getInvalidCnt() { return getInvalidCt(); }
  void setRGQuorum(uint32_t) {}

  // ---- Excluded nodes (RGExcluded.cpp) ----
  // Replaces the stored handle array (copies; none or an empty array clears it), moving
  // the group between the nodes' RG_EXCLUDEDNODES lists.
  void setExcludedList(const zv_array_t *list);
  // Resolves the stored handles into nodes and hands the change to the engine.
  void updExcludedNodes();
  // A node that is going away leaves the excluded nodes and the stored handles; with
  // `repl` the ExcludedList attribute is rewritten inside the open update.
  void rmvExcludedNode(Node *node, bool repl, bool wqt);
  zv_array_t *getExcludedList() { return RGExcludedList; }
  ResList *getExcludedNodes();

  // ---- Allowed nodes and tree moves (RGAllowedNodes.cpp) ----
  // Resets the AllowedNode attribute to the invalid handle (the default node equivalency)
  // inside the open update.
  cu_error_t *altNodeAttr(bool repl, bool wqt);
  // Makes `pRes` (a node, an equivalency of nodes, or none) the allowed-node object and
  // recomputes the allowed nodes, their reasons and the group's mark for an empty list.
  // `modified`: the object is the same, its members changed.
  void setAllowedNode(ResBase *pRes, bool modified);
  // Applies the current allowed-node object again.
  void setAllowedNode();
  void setEquAN(Equivalency *equivalency);
  // The allowed node is gone: the attribute is reset, `pRes` (the default node
  // equivalency for none) becomes the allowed-node object.
  void updAllowedNode(ResBase *pRes, bool repl, bool wqt, bool modified);
  // Moves the group and the groups nested in it into the tree of `pRoot` (the tree of the
  // group it is now in); with none the group becomes the top of a new tree. The group's
  // counts move with it unless `recursing`.
  void switchTree(Root *pRoot, bool recursing);
  // Takes the group's count out of the container it is counted in and gives it to
  // `container` (a group or a root; none: nowhere).
  void moveCountsTo(ResBase *container);

  // ---- Undefine (RGUndefine.cpp) ----
  // Deletes the group's row and what goes with it inside the open update; changes no model
  // link. A top call (no collectors) rewrites the Target of each outside relationship once.
  cu_error_t *delfromReg(bool repl, bool wqt, del_t del, RelList *sRel, RelList *tRel);

  // Fields after the base.
  char *RGTopGroup = nullptr;
  wqt_opstate_t RGState = WQT_OPSTATE_UNKNOWN;
  wqt_opstate_t RGNominalSt;
  uint32_t RGMbrLocation;
  uint32_t RGPriority;
  uint32_t RGManualMode = 0;
  zv_resource_handle_t RGAllowedNodeRH{};
  ResBase *RGAllowedNode = nullptr;
  ResList *RGAllowedNodes = nullptr;
  zv_array_t *RGExcludedList = nullptr;
  ResList *RGExcludedNodes = nullptr;
  Resource *its_RGToRsrc = nullptr;
  rm_attribute_value_t *RGAllAttr = nullptr;
  RGAttr_t its_RGAttr{};
  Equivalency *pEquAN = nullptr;

 private:
  ModelHost &host() const { return *modelHost(); }
  // The group's mark for having no counted member (under the lock).
  int32_t noMemberMark() const { return its_MbrCnt.load() == 0 ? 1 : 0; }
  // The tree is marked changed.
  void treeChanged();
  // Reason 160 on every containing group, walking up through the parents.
  void invalidateContainers();
  // The first or last counted member appeared or went: the root of a base group, and the
  // holders of the standing resource (its group, equivalencies and relationships), are told.
  void membersChanged(bool appeared);
  // The count published for the control point, and the move status built and published.
  void publish(int32_t attributeId, zv_value_t value);
  void publishMoveStatus();
  // Registry writes of the group's row; an error of the writer is mapped for a command and
  // traced for a WQT-driven change.
  cu_error_t *writeAttribute(const rm_attribute_value_t &value, bool wqt, const char *operation);

  // The group or root the group's count is passed to.
  ResBase *its_CountedIn = nullptr;
};
