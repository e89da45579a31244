#pragma once
// A role defines the orders an agent in that role can receive (each order one bit of a
// 32-bit order id, with the resource variables that travel with it and those reset when
// it is sent) and the triggers that every resource linked under the role carries. A
// required trigger that does not exist yet is waited for by name.
#include <cstdint>

#include "engine/foundation/ZelDependencies.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelAgent.h"
#include "engine/model/ZelTrigger.h"

class ZelAgent::Role : public ZelGlobClassPool<ZelPart::Structure, ZelAgent::Role, 64>::Element,
                       public ZelDependentOn<ZelTrigger>,
                       public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  Role(ZelImmStr::Handle *roleId, int fShared, std::uint32_t disconnectOrderId);
  ~Role() override;

  void getConfigObjectId(IString &id) const override { id = iv_strId.getText(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  // A configuration update declares the required triggers again.
  void setDefaultConfigState() override { cleanupRequiredTriggers(); }

  // An order of the id is updated in place, else made.
  Order *createOrder(std::uint32_t orderId, std::uint32_t counterMask, ZelImmStr::Handle *description,
                     ZelImmStr::Handle *lockRequestId);
  Order *createOrder(std::uint32_t orderId, std::uint32_t counterMask, const char *description,
                     const char *lockRequestId);
  Order *locateOrder(std::uint32_t orderId) const;
  void removeOrder(Order *order);
  void addAgent(ZelAgent *agent);
  void removeAgent(ZelAgent *agent) { iv_collOfAgents.remove(agent); }

  void addRequiredTrigger(ZelImmStr::Handle *triggerId);
  void addRequiredTrigger(const char *triggerId);
  void linkRequiredTriggers(ZelResource *resource);
  void unlinkRequiredTriggers(ZelResource *resource);
  void linkTrigger(ZelTrigger *trigger);
  void unlinkTrigger(ZelTrigger *trigger);
  void breakDependency(ZelTrigger *trigger) override;
  void restoreDependency(ZelTrigger *trigger) override;
  void cleanupRequiredTriggers();
  std::uint32_t getNumOfBrokenTriDependencies() const { return iv_uNumOfBrokenTriDependencies; }

  void addDependency(ZelImmStr::Handle *id, ZelDependentOn<Role> *dependent) { iv_roleDependencies.add(id, dependent); }
  int removeDependency(ZelImmStr::Handle *id, ZelDependentOn<Role> *dependent) {
    return iv_roleDependencies.remove(id, dependent);
  }

  const ZelImmStr &getId() const { return iv_strId; }
  bool isShared() const { return iv_fShared != 0; }
  void setShared(int fShared) { iv_fShared = fShared != 0 ? 1 : 0; }
  std::uint32_t getDisconnectOrderId() const { return iv_uDisconnectOrderId; }
  void setDisconnectOrderId(std::uint32_t orderId) { iv_uDisconnectOrderId = orderId; }
  ZelImmStr::Handle *getDisconnectVariable() const { return iv_hVarDisconnect; }
  static ZelImmStr::Handle *getDisconnectOrderVarId();

  // Per order a block: 0x7010 order id, 0x7020 counter mask, 0x7031 description.
  void queryOrders(ZelDataVector::OutMsg::Table &table) const;
  // Per order a row with the role's cells and the order's, and a block per order and reset
  // variable (0x2011).
  void queryDetails(ZelDataVector::OutMsg::Table &table) const;
  // The role's cells of the current row: 0x6011 id, 0x6030 1 when not shared, 0x6050 the
  // disconnect order id.
  void queryRole(ZelDataVector::OutMsg::Table &table) const;
  // Per agent of the role a row with the role's cells and a block per resource linked to
  // the agent under this role.
  void queryGlobalResources(ZelDataVector::OutMsg::Table &table);

  // Harvesting: each order of the role whose bit is in `uOrders`, in ascending id, becomes a
  // record on the agent queue and a row of the orders table (none: no row); bits of no order
  // are dropped.
  void harvestOrders(ZelImmStr::Handle *hAgentId, std::uint32_t uOrders, ZelDataVector::OutMsg::Table *table,
                     ZelResource *resource);
  void harvestOrder(ZelDataVector::OutMsg::Table *table, std::uint32_t uOrderId, ZelImmStr::Handle *hAgentId,
                    ZelImmStr::Handle *hResourceId, const ZelVariable *pDisconnectVar);

 private:
  struct OrderKeyOps;
  using CollOfOrders = ZelGlobPoolPtrKeySet<OrderKeyOps, ZelPart::Structure, 64, 16, 8, 4>;
  using CollOfAgents = ZelGlobPoolPtrSet<ZelAgent *, ZelPart::Structure, 64, 16, 8, 4>;
  using CollOfTriggers = ZelGlobPoolPtrSet<ZelTrigger *, ZelPart::Structure, 8, 4, 8, 4>;
  using CollOfTriggerIds = ZelGlobPoolPtrSet<ZelImmStr::Handle *, ZelPart::Structure, 8, 4, 8, 4>;
  // The trigger joins or leaves every resource linked under the role.
  void passTrigger(ZelTrigger *trigger, bool link);

  ZelImmStr iv_strId;
  std::uint32_t iv_fShared;
  CollOfOrders *iv_pCollOfOrders;
  // The order found last: the same order goes to many resources one after another. Cleared
  // as the order is taken out.
  mutable Order *iv_pLastOrderFound = nullptr;
  CollOfAgents iv_collOfAgents;
  ZelImmStr::Handle *iv_hVarDisconnect;
  ZelDependencies<ZelPart::Structure, Role, ZelDependentOn<Role>> iv_roleDependencies;
  std::uint32_t iv_uDisconnectOrderId;
  CollOfTriggers iv_collOfRequiredTriggers;
  CollOfTriggerIds iv_collOfRequiredTriggerIds;
  std::uint32_t iv_uNumOfBrokenTriDependencies = 0;
};

class ZelAgent::Role::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary) : ZelConfig::Object::Factory("Role", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Role *>(object); }
};

class ZelAgent::Order : public ZelGlobClassPool<ZelPart::Structure, ZelAgent::Order, 64>::Element,
                        public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;
  using CollOfVariables = ZelGlobPoolPtrSet<ZelImmStr::Handle *, ZelPart::Structure, 8, 4, 8, 4>;

  Order(Role *role, std::uint32_t orderId, std::uint32_t counterMask, ZelImmStr::Handle *description,
        ZelImmStr::Handle *lockRequestId);
  ~Order() override;

  // The role id, "::" and the one character whose code is the low byte of the order id.
  void getConfigObjectId(IString &id) const override;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override;

  Role *getRole() const { return iv_pRole; }
  std::uint32_t getId() const { return iv_uId; }
  std::uint32_t getCounterMask() const { return iv_uCounterMask; }
  void setCounterMask(std::uint32_t mask) { iv_uCounterMask = mask; }
  const ZelImmStr &getDescription() const { return iv_strDescription; }
  void setDescription(ZelImmStr::Handle *description) { iv_strDescription.setHandle(description); }
  const ZelImmStr &getLockRequestId() const { return iv_strLockRequestId; }
  void setLockRequestId(ZelImmStr::Handle *id) { iv_strLockRequestId.setHandle(id); }
  bool isLockable() const { return !iv_strLockRequestId.isNull(); }

  void addOrderVariable(const char *name) { addTo(iv_collOfOrderVariables, ZelVariable::acquireHandle(name)); }
  void addOrderVariable(ZelImmStr::Handle *name) { addTo(iv_collOfOrderVariables, ZelVariable::acquireHandle(name)); }
  void addResetVariable(const char *name) { addTo(iv_collOfResetVariables, ZelVariable::acquireHandle(name)); }
  void addResetVariable(ZelImmStr::Handle *name) { addTo(iv_collOfResetVariables, ZelVariable::acquireHandle(name)); }
  void cleanupOrderVariables() { cleanup(iv_collOfOrderVariables); }
  void cleanupResetVariables() { cleanup(iv_collOfResetVariables); }
  const CollOfVariables &getOrderVariables() const { return iv_collOfOrderVariables; }
  const CollOfVariables &getResetVariables() const { return iv_collOfResetVariables; }
  void queryOrderVariables(ZelDataVector::OutMsg::Table &table) const { queryVariables(iv_collOfOrderVariables, table); }
  void queryResetVariables(ZelDataVector::OutMsg::Table &table) const { queryVariables(iv_collOfResetVariables, table); }
  void queryOrder(ZelDataVector::OutMsg::Table &table) const;

  // Harvesting: the order variables' values on the resource into the current record (the
  // first 15) and the table; then the reset variables reset without notification.
  void addOrderVariables(ZelDataVector::OutMsg::Table *table, ZelResource *resource) const;
  void resetVariables(ZelResource *resource) const;

 private:
  // Keeps one acquisition per member.
  static void addTo(CollOfVariables &variables, ZelImmStr::Handle *acquired);
  static void cleanup(CollOfVariables &variables);
  static void queryVariables(const CollOfVariables &variables, ZelDataVector::OutMsg::Table &table);

  std::uint32_t iv_uId;
  Role *iv_pRole;
  std::uint32_t iv_uCounterMask;
  ZelImmStr iv_strDescription;
  ZelImmStr iv_strLockRequestId;
  CollOfVariables iv_collOfOrderVariables;
  CollOfVariables iv_collOfResetVariables;
};

class ZelAgent::Order::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary) : ZelConfig::Object::Factory("Order", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Order *>(object); }
};

struct ZelAgent::Role::OrderKeyOps {
  using Elem = Order *;
  using Key = std::uint32_t;
  static Key getKey(const Elem &elem) { return elem->getId(); }
  static int compare(const Key &key, const Elem &elem) {
    return key < elem->getId() ? -1 : (key > elem->getId() ? 1 : 0);
  }
};
