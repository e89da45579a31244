/*
 * Holds the work that waits for the binder and for the agent proxies, and creates proxies and
 * message definitions on demand. Resources and proxies queue up during the evaluation;
 * bindResources() hands the former to an installed binder, and harvestAgentProxies() works off the
 * latter at the end. The create methods return what exists under an id after updating it, and
 * reach dictionary, resources and update source through ZelStructure::current, which must
 * therefore be set.
 */
#include "engine/model/ZelStructureQueues.h"

#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelResourceMessage.h"
#include "engine/model/ZelStructure.h"

ZelStructureQueues::ZelStructureQueues() { current = this; }

// Message definitions outside every configuration source go with the structure.
ZelStructureQueues::~ZelStructureQueues() {
  while (!iv_collOfMessages.empty()) delete iv_collOfMessages.begin()->second;
  // Cleared after the loop, and only if no other object has taken the place meanwhile. The loop
  // itself needs the deletion of a message to take its entry out of the map.
  if (current == this) current = nullptr;
}

// The factories need the dictionary of the current structure, which is not yet available while
// this base of it is being constructed; so they are made at the first creation. Both are made
// together, hence one check is enough.
void ZelStructureQueues::ensureFactories() {
  if (!iv_factories.empty()) return;
  iv_factories.emplace_back(new ZelAgentProxy::Factory(ZelStructure::current->dictionary()));
  iv_factories.emplace_back(new ZelResourceMessage::Factory(ZelStructure::current->dictionary()));
}

// Binding.

void ZelStructureQueues::addForBinding(ZelResource *resource) {
  // The set answers whether the resource is queued, the vector keeps the order; the two must
  // change together.
  if (iv_setForBinding.insert(resource).second) iv_collForBinding.push_back(resource);
}

void ZelStructureQueues::removeFromBinding(ZelResource *resource) {
  // The set spares a search through the vector for a resource that is not queued.
  if (iv_setForBinding.erase(resource) == 0) return;
  std::erase(iv_collForBinding, resource);
}

void ZelStructureQueues::clearBindingCollection() {
  iv_collForBinding.clear();
  iv_setForBinding.clear();
}

// The flag turns away a call that comes in while the binder is running. The collection is emptied
// even without a binder, since evaluationIsDone() waits for it to be empty.
void ZelStructureQueues::bindResources() {
  if (iv_collForBinding.empty() || iv_fBinding) return;
  iv_fBinding = true;
  if (cv_pfnBinder != nullptr && ZelStructure::current != nullptr) cv_pfnBinder(*ZelStructure::current);
  iv_fBinding = false;
  clearBindingCollection();
}

// Harvesting.

void ZelStructureQueues::addForOrdersHarvesting(ZelAgentProxy *proxy) {
  // A proxy queues once for each kind of harvest, and the three lists are independent of each
  // other.
  if (!iv_collForOrdersHarvesting.contains(proxy)) iv_collForOrdersHarvesting.add(proxy);
}
void ZelStructureQueues::removeFromOrdersHarvesting(ZelAgentProxy *proxy) { iv_collForOrdersHarvesting.remove(proxy); }
void ZelStructureQueues::addForEventsHarvesting(ZelAgentProxy *proxy) {
  if (!iv_collForEventsHarvesting.contains(proxy)) iv_collForEventsHarvesting.add(proxy);
}
void ZelStructureQueues::removeFromEventsHarvesting(ZelAgentProxy *proxy) { iv_collForEventsHarvesting.remove(proxy); }
void ZelStructureQueues::addForMessageHarvesting(ZelAgentProxy *proxy) {
  if (!iv_collForMessageHarvesting.contains(proxy)) iv_collForMessageHarvesting.add(proxy);
}
void ZelStructureQueues::removeFromMessageHarvesting(ZelAgentProxy *proxy) {
  iv_collForMessageHarvesting.remove(proxy);
}

// Each loop takes the first proxy again and again, so the harvest method has to take the proxy off
// that list.
void ZelStructureQueues::harvestAgentProxies() {
  while (ZelAgentProxy *proxy = iv_collForOrdersHarvesting.getFirstElement()) proxy->harvestOrders();
  while (ZelAgentProxy *proxy = iv_collForEventsHarvesting.getFirstElement()) proxy->harvestEvents();
  while (ZelAgentProxy *proxy = iv_collForMessageHarvesting.getFirstElement()) proxy->harvestMessages();
}

// Agent proxies.

ZelAgentProxy *ZelStructureQueues::createAgent(ZelImmStr::Handle *id) {
  ensureFactories();
  ZelStructure &structure = *ZelStructure::current;
  if (ZelResource *existing = structure.locateResource(id)) {
    // The cast is allowed only after both checks: the resource is an agent, and its factory is the
    // one for proxies. Otherwise the id is taken by another kind and the result is null.
    ZelAgentProxy *proxy = existing->castToAgent() != nullptr && existing->getConfigObjectFactory() == ZelAgentProxy::cv_pFactory
                               ? static_cast<ZelAgentProxy *>(existing)
                               : nullptr;
    if (proxy != nullptr) proxy->performConfigUpdate(structure.getUpdateConfigSource());
    return proxy;
  }
  auto *proxy = new ZelAgentProxy(structure.getUpdateConfigSource());
  if (structure.addResource(proxy, ZelImmStr::getText(id)) == nullptr) return nullptr;
  // Set up only once the structure has accepted the proxy under its id.
  proxy->setup();
  return proxy;
}

ZelAgentProxy *ZelStructureQueues::createAgent(const char *id) {
  const ZelImmStr interned(id, ZelStructure::current->dictionary());
  return createAgent(interned.getHandle());
}

// Message definitions.

ZelResourceMessage *ZelStructureQueues::createMessage(ZelImmStr::Handle *id, ZelImmStr::Handle *text) {
  ensureFactories();
  if (ZelResourceMessage *existing = locateMessage(id)) {
    existing->performConfigUpdate(ZelStructure::current->getUpdateConfigSource());
    return existing;
  }
  auto *message = new ZelResourceMessage(id, text);
  // The key is the handle held by the message itself, so it stays valid as long as the message
  // does.
  iv_collOfMessages[message->getId().getHandle()] = message;
  return message;
}

ZelResourceMessage *ZelStructureQueues::createMessage(const char *id, const char *text) {
  const ZelImmStr interned(id, ZelStructure::current->dictionary());
  const ZelImmStr internedText(text, ZelStructure::current->dictionary());
  return createMessage(interned.getHandle(), internedText.getHandle());
}

ZelResourceMessage *ZelStructureQueues::locateMessage(ZelImmStr::Handle *id) const {
  auto it = iv_collOfMessages.find(id);
  return it != iv_collOfMessages.end() ? it->second : nullptr;
}

ZelResourceMessage *ZelStructureQueues::locateMessage(const char *id) const {
  // Ids are compared by handle address, so the text is first turned into its handle in the
  // dictionary.
  return locateMessage(ZelStructure::current->dictionary().locateHandle(id));
}

bool ZelStructureQueues::removeMessage(ZelResourceMessage *message) {
  auto it = iv_collOfMessages.find(message->getId().getHandle());
  // A different message under the same id is left alone. Removal does not delete the message.
  if (it == iv_collOfMessages.end() || it->second != message) return false;
  iv_collOfMessages.erase(it);
  return true;
}
