#pragma once
// What the structure keeps for the binder and for the exchange with outside agents: the
// resources that wait to be bound, the agent proxies whose orders, events and messages the
// final pass of the evaluation harvests, and the message definitions of the resources. The
// structure carries it as a base; `current` is the one of the current structure.
#include <cstddef>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/language/OutMsg.h"
#include "engine/language/ZelConfig.h"

class ZelAgentProxy;
class ZelResource;
class ZelResourceMessage;
class ZelStructure;

struct ZelOrdersHarvesting;
struct ZelEventsHarvesting;
struct ZelMessagesHarvesting;

class ZelStructureQueues {
 public:
  // Runs the placement solver over the binding collection and empties it; set by the engine
  // that links the binder.
  using Binder = void (*)(ZelStructure &structure);
  static inline Binder cv_pfnBinder = nullptr;
  static inline ZelStructureQueues *current = nullptr;

  ZelStructureQueues();
  ~ZelStructureQueues();
  ZelStructureQueues(const ZelStructureQueues &) = delete;
  ZelStructureQueues &operator=(const ZelStructureQueues &) = delete;

  // The binding collection: insertion order; a resource that is in it already is not added.
  void addForBinding(ZelResource *resource);
  void removeFromBinding(ZelResource *resource);
  std::size_t getBindingCollectionSize() const { return iv_collForBinding.size(); }
  ZelResource *getBindingCollectionElement(std::size_t index) const { return iv_collForBinding[index]; }
  void clearBindingCollection();
  // The binder's pass, when the collection is not empty; without a binder it is emptied.
  void bindResources();

  void addForOrdersHarvesting(ZelAgentProxy *proxy);
  void removeFromOrdersHarvesting(ZelAgentProxy *proxy);
  void addForEventsHarvesting(ZelAgentProxy *proxy);
  void removeFromEventsHarvesting(ZelAgentProxy *proxy);
  void addForMessageHarvesting(ZelAgentProxy *proxy);
  void removeFromMessageHarvesting(ZelAgentProxy *proxy);
  // The final pass: the orders of every queued proxy, then the events, then the messages.
  void harvestAgentProxies();

  // Agent proxies: made, or the existing one defined again in the update; null when the id
  // names a resource of another kind or cannot be placed.
  ZelAgentProxy *createAgent(ZelImmStr::Handle *id);
  ZelAgentProxy *createAgent(const char *id);

  // Message definitions: made, or the existing one (which keeps its text) defined again in
  // the update.
  ZelResourceMessage *createMessage(ZelImmStr::Handle *id, ZelImmStr::Handle *text);
  ZelResourceMessage *createMessage(const char *id, const char *text);
  ZelResourceMessage *locateMessage(ZelImmStr::Handle *id) const;
  ZelResourceMessage *locateMessage(const char *id) const;
  bool removeMessage(ZelResourceMessage *message);
  unsigned getNumberOfMessages() const { return static_cast<unsigned>(iv_collOfMessages.size()); }
  // Each message definition writes its row, in the order of the ids' addresses
  // (ZelResourceQueries.cpp).
  void queryMessages(ZelDataVector::OutMsg::Table &table) const;

 private:
  void ensureFactories();

  std::vector<ZelResource *> iv_collForBinding;
  std::unordered_set<ZelResource *> iv_setForBinding;
  ZelListFor<ZelOrdersHarvesting, ZelAgentProxy> iv_collForOrdersHarvesting;
  ZelListFor<ZelEventsHarvesting, ZelAgentProxy> iv_collForEventsHarvesting;
  ZelListFor<ZelMessagesHarvesting, ZelAgentProxy> iv_collForMessageHarvesting;
  // Ordered by the id's address.
  std::map<ZelImmStr::Handle *, ZelResourceMessage *> iv_collOfMessages;
  std::vector<std::unique_ptr<ZelConfig::Object::Factory>> iv_factories;
  bool iv_fBinding = false;
};
