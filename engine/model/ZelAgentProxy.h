#pragma once
// An agent proxy: a resource of the engine that stands for an agent outside it, above all the
// daemon's own agent "TOLVA_Agent/AGT". Orders that reach its links wait there as pending
// order bits until the final pass of the evaluation harvests them into rows of the reply's
// orders table and AgentOrder records on the facade's queue. The proxy also gathers events
// and messages for its agent into vectors of its own, addressed to the agent's "comms/address".
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/language/OutMsg.h"
#include "engine/model/ZelAgent.h"
#include "engine/model/ZelAgentProxyOutMsgs.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructureQueues.h"

class ZelResourceMessage;

class ZelAgentProxy : public ZelAgent,
                      public ZelResource,
                      public ZelGlobClassPool<ZelPart::Structure, ZelAgentProxy, 64>::Element,
                      public ZelListFor<ZelOrdersHarvesting, ZelAgentProxy>::Element,
                      public ZelListFor<ZelEventsHarvesting, ZelAgentProxy>::Element,
                      public ZelListFor<ZelMessagesHarvesting, ZelAgentProxy>::Element {
 public:
  class Factory;
  class LinkInstance;
  using OutMsg = ZelAgentProxyOutMsg;

  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;
  static constexpr const char *cv_szTolvaAgentId = "TOLVA_Agent/AGT";
  static const ZelDataVector::TableDefinition &ordersTableDescriptor();
  static const ZelDataVector::TableDefinition &eventsTableDescriptor();
  static const ZelDataVector::TableDefinition &eventSubscriptionsTableDescriptor();
  static const ZelDataVector::TableDefinition &messageTableDescriptor();

  explicit ZelAgentProxy(ZelConfig::Source *source);
  ~ZelAgentProxy() override;

  // ZelAgent.
  Link *createLink(RoleLinks *roleLinks, ZelResource *resource) override;
  const ZelImmStr &getTypeId() const override { return getNatureId(); }
  ZelResource *castToResource() override { return this; }
  ZelAgentProxy *castToProxy() override { return this; }
  // ZelResource.
  ZelResource *castToAgent() override { return this; }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setup() override;

  void setDisconnectState(std::uint32_t uReason, ZelImmStr::Handle *hText, int fIfNotSet);
  void setDisconnectState(std::uint32_t uReason, const char *text, int fIfNotSet);

  void addPendingOrders(LinkInstance *link);
  int removePendingOrders(LinkInstance *link);
  bool hasPendingOrders() const { return iv_collForPendingOrders.getFirstElement() != nullptr; }

  void harvestOrders();
  void harvestEvents();
  void harvestMessages();

  // The events table with a new row of the family and type (and a new subscriptions row).
  ZelDataVector::OutMsg::Table *getEventTable(unsigned uEventFamily, unsigned uEventType);
  void saveEventSubscriber(const char *szSubscriberId);
  // The same for an id that is a part of an interned text, by whose handle its entry in
  // the vector is found again for the next event.
  void saveEventSubscriber(const ZelImmStr::Handle *within, std::string_view subscriberId);
  // A row of the messages table (user, message id and text) with a block per parameter: the
  // parameter handle when given, then each text.
  void sendMessage(const char *szUserId, ZelResourceMessage *message, ZelImmStr::Handle *hParm,
                   const std::vector<const char *> *parameters);
  void registerOutMsg(ZelDataVector::OutMsg::Table *table, OutMsg::ContentsType contentsType);

  // While a group is made anew with another nature, its proxy links are saved as they go and
  // made again on the new resource.
  static void FIX_GROUP_NATURE_CHANGE_SaveAgentLinksInfo();
  static void FIX_GROUP_NATURE_CHANGE_RestoreAgentLinksInfo(ZelResource *resource);

 private:
  friend class LinkInstance;
  struct SavedLink {
    Role *role;
    ZelAgentProxy *proxy;
  };
  static inline bool cv_fSavingAgentLinks = false;
  static inline std::vector<SavedLink> cv_savedAgentLinks;
  static void saveAgentLink(Role *role, ZelAgentProxy *proxy);

  ZelImmStr::Handle *iv_hVarCommsAddress;
  ZelDataVector::OutMsg::Table *iv_pEventTable = nullptr;
  ZelDataVector::OutMsg::Table *iv_pEventSubscriptionsTable = nullptr;
  ZelDataVector::OutMsg::Table *iv_pMessageTable = nullptr;
  ZelListFor<ZelAgentProxy, LinkInstance> iv_collForPendingOrders;
};

// The daemon's own agent, or null.
extern ZelAgentProxy *g_pTolvaAgent;

class ZelAgentProxy::Factory : public ZelResource::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary) : ZelResource::Factory("XAgent", dictionary, &cv_pFactory) {}
  void deleteResource(ZelResource *resource) override { delete static_cast<ZelAgentProxy *>(resource); }
};

class ZelAgentProxy::LinkInstance : public ZelAgent::Link,
                                    public ZelListFor<ZelAgentProxy, LinkInstance>::Element,
                                    public ZelGlobClassPool<ZelPart::Structure, LinkInstance, 1024>::Element {
 public:
  class Factory : public Link::Factory {
   public:
    Link *newLink(RoleLinks *roleLinks, ZelResource *resource) override { return new LinkInstance(roleLinks, resource); }
    void deleteLink(Link *link) override { delete static_cast<LinkInstance *>(link); }
  };
  static inline Factory cv_factory;

  LinkInstance(RoleLinks *roleLinks, ZelResource *resource);
  ~LinkInstance() override;

  Link::Factory *getFactory() const override { return &cv_factory; }
  void processOrder(Order *order) override;
  int disconnect() override;
  // After a harvest: a disconnected link goes, a connected one has nothing pending.
  void resetPendingOrders();

  std::uint32_t getPendingOrderIds() const { return iv_uPendingOrderIds; }
  const ZelVariable &getDisconnectVariable() const { return iv_varDisconnect; }
  // The id of the resource the link was connected to; null while connected.
  ZelImmStr::Handle *getDisconnectedResourceHandle() const { return iv_strDisconnectedResource.getHandle(); }
  ZelAgentProxy *getAgentProxy() const { return static_cast<ZelAgentProxy *>(getAgent()); }

 private:
  ZelVariable iv_varDisconnect;
  std::uint32_t iv_uPendingOrderIds = 0;
  // Holds one use of the id; a word of its own, never the order bits.
  ZelImmStr iv_strDisconnectedResource;
};
