#pragma once
// The tree of a top-level resource group: the unit the engine knows. A root holds its base
// group, whether the engine knows the tree, its lock, change and disable marks, and the
// tree's validity: its invalid count is what the base group passes up, plus one mark while
// the base group has no member (its member count is 0 or 1). The tree is valid while the
// count is 0.
#include <cstdint>

#include "daemon/model/ResBase.h"

class EngineQueue;

class Root : public ResBase {
 public:
  // Results of toReport.
  enum Report : uint8_t { DEFINE = 0, CHANGE = 1, DELETE = 2, NOTHING = 3 };

  explicit Root(ModelHost *host, ResBase *baseGroup = nullptr);
  ~Root() override;

  ResKind getKind() override { return ROOT; }
  void deleteSelf() override;
  // While the engine knows the tree the root stays; otherwise it gives up its base group.
  bool readyForDeletion() override;
  void getTrees(ResList &trees, ResBase *pRes) override;
  void incInvalidCnt(int count, bool locked) override;
  void decInvalidCnt(int count, bool locked) override;
  void incMembCnt(int count, bool locked) override;
  void decMembCnt(int count, bool locked) override;
  bool notReferenced(bool locked) override;
  // The tree's engine work (RootWork.cpp); `internal` marks the engine start's own item,
  // which is not counted.
  void doKARVWork(ResWork *work, bool internal) override;
  char *getClassName() override;

  // ---- The check of an engine order for a resource of the tree (TreeActionChecks.cpp) ----
  // The engine must know the tree, the tree must stay, be valid and not be deactivating.
  bool isActionValid(Action *action) override;

  // Brings the engine's definition of the tree in line with the tree: a locked or broken
  // tree is left alone; an invalid one is tested, deactivated while the engine cannot drop
  // it, and deleted once it can; a valid one is defined, or changed. `work` is not used.
  void processWork(ResWork *work);
  // A problem tree verification found (none is ever found): nothing is done about it.
  void handleProblem(void * /*problem*/) {}
  // The engine reports the tree's top group in `state`: a tree whose deactivation waits
  // for the group to go down is processed again once it is down.
  void baseStateReported(wqt_opstate_t state);

  // The top resource group of the tree.
  ResBase *getBase() const { return pBaseRG; }
  void setBase(ResBase *baseGroup);

  // Lock marks, each under the root's lock. shouldLock marks a root disabled when the
  // engine queue is off; it locks (and answers true) a tree that the engine knows or that
  // is disabled.
  bool shouldLock(bool engineEnabled);
  void mustLock();
  void unLock();
  bool isLock();
  void setChanged();
  uint8_t toReport();
  // Tells the engine what became of this tree.
  void informKARV(EngineQueue &queue);

  bool isDefinedToKARV();
  void setDefinedToKARV(bool defined);
  bool isChanged();
  bool isDisabled();

  ResBase *pBaseRG = nullptr;
  bool its_DefinedtoKARV = false;
  bool its_Locked = false;
  bool its_DeactivatePending = false;
  bool its_Changed = false;
  bool its_Disabled = false;
  bool its_Deactivate = false;
  int32_t its_UnDefinedCt = 0;

 private:
  // Clears the lock mark under the root's lock; true when it was set (the caller then gives
  // back the lock reference).
  bool clearLock();
  // Unlocks a locked tree in the engine (or locally for one the engine does not know).
  void unlockTree(EngineQueue &queue);
  void queueTreeWork(EngineQueue &queue, int reason);
};
