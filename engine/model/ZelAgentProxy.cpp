/*
 * Gathers orders, events and messages for one agent until a harvest turns them into output. A link
 * with order bits puts itself on its proxy's pending list, and the first such link queues the
 * proxy in the current ZelStructureQueues. harvestOrders then writes those links into the reply of
 * the current work item. Events and messages instead grow in writers the proxy owns, which their
 * harvest methods detach and pass to registerOutMsg to be turned into a byte buffer for the
 * context's holder. A link that loses its resource lives on until harvestOrders has written its
 * disconnect order.
 */
#include "engine/model/ZelAgentProxy.h"

#include "engine/language/InpMsg.h"
#include "engine/model/AgentOrder.h"
#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelResourceMessage.h"
#include "engine/model/ZelStructure.h"

ZelAgentProxy *g_pTolvaAgent = nullptr;

namespace {

// Fixed columns hold one cell a row, while the block columns come as a group that a row can
// repeat.
ZelDataVector::TableDefinition descriptor(ZelDataVector::Word id, std::initializer_list<ZelDataVector::Word> fixed,
                                          std::initializer_list<ZelDataVector::Word> blocks) {
  ZelDataVector::TableDefinition definition;
  definition.uTableId = id;
  definition.uScopeId = id;
  for (ZelDataVector::Word column : fixed) definition.fixedColumns.push_back({column, false, {}});
  definition.blockColumns = blocks;
  return definition;
}

// Null when no structure or no context is current; callers then go on without a reply table or a
// holder.
ZelModelContext *currentContext() {
  return ZelStructure::current != nullptr ? ZelStructure::current->getCurrentContext() : nullptr;
}

}  // namespace

// Role::harvestOrder fills the fixed columns with the agent, resource, role and order ids; each
// order parameter is a block of name, number and text.
const ZelDataVector::TableDefinition &ZelAgentProxy::ordersTableDescriptor() {
  static const auto definition = descriptor(0x80000103, {0x6021, 0x1011, 0x6011, 0x7010}, {0x2011, 0x2020, 0x2031});
  return definition;
}

const ZelDataVector::TableDefinition &ZelAgentProxy::eventsTableDescriptor() {
  static const auto definition = descriptor(0x80000105, {0x16010, 0x16020}, {0x16040, 0x16051, 0x16060, 0x16071});
  return definition;
}

// There is no fixed column, so a row is nothing but its subscriber blocks, and an event without
// subscribers still has its empty row.
const ZelDataVector::TableDefinition &ZelAgentProxy::eventSubscriptionsTableDescriptor() {
  static const auto definition = descriptor(0x80000106, {}, {0x16081});
  return definition;
}

const ZelDataVector::TableDefinition &ZelAgentProxy::messageTableDescriptor() {
  static const auto definition = descriptor(0x80000102, {0xA011, 0xA021, 0xA031}, {0xA041});
  return definition;
}

ZelAgentProxy::ZelAgentProxy(ZelConfig::Source *source)
    : ZelResource(source), iv_hVarCommsAddress(ZelVariable::acquireHandle("comms/address")) {}

ZelAgentProxy::~ZelAgentProxy() {
  // Another proxy set up later under the same id may hold the pointer by now, so it is cleared
  // only when it is still this one.
  if (g_pTolvaAgent == this) g_pTolvaAgent = nullptr;
  setDisconnectState(1, "DELETED", 1);
  ZelVariable::releaseHandle(iv_hVarCommsAddress);
  // The writer is deleted, not the table. The subscriptions table belongs to the same writer and
  // needs no delete of its own.
  if (iv_pEventTable != nullptr) delete &iv_pEventTable->getOutMsg();
  if (iv_pMessageTable != nullptr) delete &iv_pMessageTable->getOutMsg();
  // A deleted proxy must not stay queued, or the next harvesting pass would reach it.
  if (ZelStructureQueues *queues = ZelStructureQueues::current) {
    queues->removeFromOrdersHarvesting(this);
    queues->removeFromEventsHarvesting(this);
    queues->removeFromMessageHarvesting(this);
  }
  // The links go with the agent base, after this part: they must find no list here.
  while (LinkInstance *link = iv_collForPendingOrders.getFirstElement()) iv_collForPendingOrders.remove(link);
}

ZelAgent::Link *ZelAgentProxy::createLink(RoleLinks *roleLinks, ZelResource *resource) {
  return LinkInstance::cv_factory.newLink(roleLinks, resource);
}

void ZelAgentProxy::setup() {
  if (getId().getText() == cv_szTolvaAgentId) {
    g_pTolvaAgent = this;
    // registerOutMsg reads this variable and throws away any vector harvested while it has no
    // text.
    setVariable(iv_hVarCommsAddress, 0, "comms/address", nullptr);
  }
  ZelResource::setup();
}

void ZelAgentProxy::setDisconnectState(std::uint32_t uReason, ZelImmStr::Handle *hText, int fIfNotSet) {
  ZelAgent::setDisconnectState(uReason, hText, fIfNotSet);
}

// Needs a current structure, whose dictionary interns the text.
void ZelAgentProxy::setDisconnectState(std::uint32_t uReason, const char *text, int fIfNotSet) {
  const ZelImmStr interned(text, ZelStructure::current->dictionary());
  setDisconnectState(uReason, interned.getHandle(), fIfNotSet);
}

void ZelAgentProxy::addPendingOrders(LinkInstance *link) {
  if (iv_collForPendingOrders.contains(link)) return;
  iv_collForPendingOrders.add(link);
  // First and last being the same means the link just added is the only one, so the proxy is
  // queued once however many links follow.
  if (iv_collForPendingOrders.getFirstElement() == iv_collForPendingOrders.getLastElement() &&
      ZelStructureQueues::current != nullptr)
    ZelStructureQueues::current->addForOrdersHarvesting(this);
}

// Returns 0 when the link was not pending. The last link to go also takes the proxy off the
// harvesting queue.
int ZelAgentProxy::removePendingOrders(LinkInstance *link) {
  if (!iv_collForPendingOrders.remove(link)) return 0;
  if (!hasPendingOrders() && ZelStructureQueues::current != nullptr)
    ZelStructureQueues::current->removeFromOrdersHarvesting(this);
  return 1;
}

// Without a work item message the table stays null, and the orders are still harvested, as records
// only.
void ZelAgentProxy::harvestOrders() {
  if (ZelStructureQueues::current != nullptr) ZelStructureQueues::current->removeFromOrdersHarvesting(this);
  if (!hasPendingOrders()) return;
  ZelDataVector::OutMsg::Table *table = nullptr;
  if (ZelModelContext *context = currentContext())
    if (ZelDataVector::InpMsg *inpMsg = context->getWorkItemInpMsg()) {
      ZelDataVector::OutMsg &writer = *inpMsg->getOutMsg();
      table = writer.addTable(ordersTableDescriptor());
      // Room made at once for about the rows the pending links give (an order a link, a few
      // parameters and new texts an order), rather than grown row by row.
      const std::size_t rows = iv_collForPendingOrders.numberOfElements();
      // For 10 links this reserves 10 rows with 40 parameter blocks, then 30 dictionary entries
      // with 480 for their text.
      table->reserve(rows, 4 * rows);
      writer.reserveDictionary(3 * rows, 48 * rows);
    }
  ZelImmStr::Handle *agentId = getId().getHandle();
  while (LinkInstance *link = iv_collForPendingOrders.getFirstElement()) {
    // The link leaves the list before its orders are handled, because resetPendingOrders may
    // delete it. Reading the first element anew each time keeps the loop valid.
    iv_collForPendingOrders.remove(link);
    Role *role = link->getRole();
    if (!link->isDisconnected())
      role->harvestOrders(agentId, link->getPendingOrderIds(), table, link->getResource());
    else if (role->getDisconnectOrderId() != 0)
      role->harvestOrder(table, role->getDisconnectOrderId(), agentId, link->getDisconnectedResourceHandle(),
                         &link->getDisconnectVariable());
    // Must be the last use of the link. A disconnected one is deleted here even when its role has
    // no disconnect order and nothing was written.
    link->resetPendingOrders();
  }
}

// Each call adds one row to both tables, so row n of the subscriptions belongs to row n of the
// events. The returned table is valid only until harvestEvents gives its writer away.
ZelDataVector::OutMsg::Table *ZelAgentProxy::getEventTable(unsigned uEventFamily, unsigned uEventType) {
  if (iv_pEventTable == nullptr) {
    // Room made at once for a work item's usual few events, rather than grown row by row.
    constexpr std::size_t rows = 4, parameters = 32 * rows;
    auto *writer = new ZelDataVector::OutMsg(nullptr, nullptr, false, false);
    // 4 rows of 32 parameters make 128 entries, with 16 for the text of each, 2048 in all.
    writer->reserveDictionary(parameters, 16 * parameters);
    iv_pEventTable = writer->addTable(eventsTableDescriptor());
    iv_pEventTable->reserve(rows, parameters);
    iv_pEventSubscriptionsTable = writer->addTable(eventSubscriptionsTableDescriptor());
    iv_pEventSubscriptionsTable->reserve(rows, rows);
    if (ZelStructureQueues::current != nullptr) ZelStructureQueues::current->addForEventsHarvesting(this);
  }
  // Every events table is made from the one descriptor: the cells' positions are found once.
  static const int familyAt = iv_pEventTable->fixedIndex(0x16010), typeAt = iv_pEventTable->fixedIndex(0x16020);
  ZelDataVector::Word *row = iv_pEventTable->addRowCells();
  row[familyAt] = uEventFamily;
  row[typeAt] = uEventType;
  iv_pEventSubscriptionsTable->addRow();
  return iv_pEventTable;
}

// The id goes to the newest subscriptions row, so getEventTable must have been called for the
// event first; with no table the id is dropped.
void ZelAgentProxy::saveEventSubscriber(const char *szSubscriberId) {
  if (iv_pEventSubscriptionsTable == nullptr) return;
  iv_pEventSubscriptionsTable->addBlock();
  iv_pEventSubscriptionsTable->setData(0x16081, szSubscriberId);
}

void ZelAgentProxy::saveEventSubscriber(const ZelImmStr::Handle *within, std::string_view subscriberId) {
  ZelDataVector::OutMsg::Table *table = iv_pEventSubscriptionsTable;
  if (table != nullptr && table->addBlockCells() != nullptr)
    table->setDataEntry(0x16081, table->getOutMsg().getDictionaryEntryIndex(within, subscriberId));
}

void ZelAgentProxy::sendMessage(const char *szUserId, ZelResourceMessage *message, ZelImmStr::Handle *hParm,
                                const std::vector<const char *> *parameters) {
  if (iv_pMessageTable == nullptr) {
    // The encodings are read only when a writer is made, so a change takes effect after the next
    // harvest. A word encoding of 2 and a char encoding of 0x2100 turn their translation off.
    const bool translateWords = getVariable("comms/encoding/word") != 2;
    const bool translateChars = getVariable("comms/encoding/char") != 0x2100;
    auto *writer = new ZelDataVector::OutMsg(nullptr, nullptr, translateWords, translateChars);
    iv_pMessageTable = writer->addTable(messageTableDescriptor());
    if (ZelStructureQueues::current != nullptr) ZelStructureQueues::current->addForMessageHarvesting(this);
  }
  iv_pMessageTable->addRow();
  iv_pMessageTable->setData(0xA011, szUserId);
  iv_pMessageTable->setData(0xA021, message->getId());
  iv_pMessageTable->setData(0xA031, message->getText());
  if (hParm != nullptr) {
    iv_pMessageTable->addBlock();
    iv_pMessageTable->setData(0xA041, ZelImmStr::getText(hParm).c_str());
  }
  if (parameters == nullptr) return;
  for (const char *text : *parameters) {
    iv_pMessageTable->addBlock();
    // A null text still takes a block, so the parameters after it keep their positions.
    iv_pMessageTable->setData(0xA041, text != nullptr ? text : "");
  }
}

void ZelAgentProxy::harvestEvents() {
  if (ZelStructureQueues::current != nullptr) ZelStructureQueues::current->removeFromEventsHarvesting(this);
  if (iv_pEventTable == nullptr) return;
  ZelDataVector::OutMsg::Table *table = iv_pEventTable;
  // Both pointers are cleared because registerOutMsg deletes the writer they point into; the next
  // event then starts a new one.
  iv_pEventTable = nullptr;
  iv_pEventSubscriptionsTable = nullptr;
  registerOutMsg(table, OutMsg::EVENTS);
}

void ZelAgentProxy::harvestMessages() {
  if (ZelStructureQueues::current != nullptr) ZelStructureQueues::current->removeFromMessageHarvesting(this);
  if (iv_pMessageTable == nullptr) return;
  ZelDataVector::OutMsg::Table *table = iv_pMessageTable;
  iv_pMessageTable = nullptr;
  registerOutMsg(table, OutMsg::MESSAGES);
}

// Takes over the table's whole writer and deletes it in every case. Without an address text or a
// holder the contents are dropped.
void ZelAgentProxy::registerOutMsg(ZelDataVector::OutMsg::Table *table, OutMsg::ContentsType contentsType) {
  ZelDataVector::OutMsg *writer = &table->getOutMsg();
  const ZelImmStr *address = nullptr;
  getVariable(iv_hVarCommsAddress, &address);
  ZelModelContext *context = currentContext();
  ZelAgentProxyOutMsgs *holder = context != nullptr ? context->getAgentProxyOutMsgs() : nullptr;
  if (address != nullptr && !address->isNull() && holder != nullptr) {
    // The cluster name is looked up before the size is taken, since a new dictionary entry would
    // make the vector larger than its buffer.
    const ZelDataVector::Word clusterId =
        contentsType == OutMsg::EVENTS
            ? writer->getDictionaryEntryIndex(ZelStructure::current->getClusterName().getHandle())
            : 0;
    const std::size_t size = writer->getExternalizedSize(clusterId);
    auto *buffer = new unsigned char[size];
    writer->externalize(buffer, 0, 0, clusterId);
    // The object is not lost: its constructor adds it to the holder, which later deletes it
    // together with the buffer.
    new OutMsg(address->getText(), buffer, static_cast<unsigned>(size), contentsType, holder);
  }
  delete writer;
}

// Nature change of a group.

void ZelAgentProxy::FIX_GROUP_NATURE_CHANGE_SaveAgentLinksInfo() {
  cv_savedAgentLinks.clear();
  cv_fSavingAgentLinks = true;
}

// Called from every link's destructor, but records only between save and restore. The pointers are
// plain, so role and proxy must outlive the restore.
void ZelAgentProxy::saveAgentLink(Role *role, ZelAgentProxy *proxy) {
  if (cv_fSavingAgentLinks) cv_savedAgentLinks.push_back({role, proxy});
}

// Without a resource (it could not be made) saving just ends. Nothing is restored when no
// save came first.
void ZelAgentProxy::FIX_GROUP_NATURE_CHANGE_RestoreAgentLinksInfo(ZelResource *resource) {
  const bool saving = cv_fSavingAgentLinks;
  cv_fSavingAgentLinks = false;
  std::vector<SavedLink> saved;
  // The list is moved out and the flag cleared first, so links that come or go during relinking
  // cannot alter what the loop walks.
  saved.swap(cv_savedAgentLinks);
  if (!saving || resource == nullptr) return;
  for (const SavedLink &link : saved) resource->linkToAgent(link.role, link.proxy);
}

// Links.

ZelAgentProxy::LinkInstance::LinkInstance(RoleLinks *roleLinks, ZelResource *resource)
    : Link(roleLinks, resource), iv_varDisconnect(nullptr, 0, static_cast<ZelImmStr::Handle *>(nullptr)) {}

ZelAgentProxy::LinkInstance::~LinkInstance() {
  saveAgentLink(getRole(), getAgentProxy());
  // A link already taken off by a harvest or by the proxy's destructor has no list, and must not
  // call back into the proxy.
  if (ZelListFor<ZelAgentProxy, LinkInstance>::Element::getList() != nullptr) getAgentProxy()->removePendingOrders(this);
}

void ZelAgentProxy::LinkInstance::processOrder(Order *order) {
  const std::uint32_t before = iv_uPendingOrderIds;
  // The mask drops the pending orders this one cancels. With 0x3 pending, a mask of 0xFFFFFFFD and
  // an id of 0x4 give 0x5: 0x2 is cancelled and 0x1 stays.
  iv_uPendingOrderIds = (before & order->getCounterMask()) | order->getId();
  // Only a change from or to zero touches the proxy's list; between two nonzero values the link is
  // already on it.
  if (iv_uPendingOrderIds == before) return;
  if (before == 0)
    getAgentProxy()->addPendingOrders(this);
  else if (iv_uPendingOrderIds == 0)
    getAgentProxy()->removePendingOrders(this);
}

int ZelAgentProxy::LinkInstance::disconnect() {
  ZelResource *resource = iv_pResource;
  // Pending orders are dropped: only the disconnect order is harvested.
  getAgentProxy()->addPendingOrders(this);
  iv_uPendingOrderIds = 0;
  // The resource's id and variable are copied while the resource is still attached, because the
  // harvest comes after the link has let go of it.
  iv_strDisconnectedResource.setHandle(resource->getId().getHandle());
  if (getRole()->getDisconnectOrderId() != 0) {
    ZelImmStr::Handle *variable = Role::getDisconnectOrderVarId();
    const ZelImmStr *text = nullptr;
    const std::uint32_t number = resource->getVariable(variable, &text);
    iv_varDisconnect = ZelVariable(variable, number, text != nullptr ? text->getHandle() : nullptr);
  }
  getRoleLinks()->unlink(this, 1);
  iv_pResource = nullptr;
  return 1;
}

// Clearing the bits lets processOrder see zero and list the link again for its next order. The
// other branch destroys this object, so nothing may use it afterwards.
void ZelAgentProxy::LinkInstance::resetPendingOrders() {
  if (isDisconnected())
    getFactory()->deleteLink(this);
  else
    iv_uPendingOrderIds = 0;
}
