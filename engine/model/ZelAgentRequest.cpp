/*
 * Keeps a request's identity, votes and variables, and publishes them on the resources where it
 * wins. Construction assigns a global id and a live reference and acquires the names of the
 * request's variables; destruction undoes this, and also leaves the resource, the source and any
 * shadowed request in order. Votes are made on demand by order value, and the resource side calls
 * in with a vote when variables are to be set, reset or formatted as history. The query methods
 * write the same state into output tables, one row per request when they start from a source. Id
 * counters, the live count and the reference map are static, shared by all requests.
 */
#include "engine/model/ZelAgentRequest.h"

#include <cstdio>
#include <string>

#include "engine/model/ZelAgentVote.h"
#include "engine/model/ZelBridgeCallbacks.h"
#include "engine/model/ZelLogic.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

namespace {

// Joins prefix, id and suffix into a variable name and acquires its handle. The caller owns that
// acquisition and has to give it back with ZelVariable::releaseHandle.
ZelImmStr::Handle *acquireRequestVariable(const char *prefix, const ZelImmStr &id, const char *suffix) {
  const std::string name = std::string(prefix) + id.getText().c_str() + suffix;
  return ZelVariable::acquireHandle(name.c_str());
}

// Goes through decimal text, since d2x converts a string of decimal digits: 255 becomes "255" and
// then "FF".
IString upperHex(std::uint32_t number) {
  IString digits = IString::d2x(IString(static_cast<unsigned long>(number)));
  digits.upperCase();
  return digits;
}

}  // namespace

// Orders the vote set by the vote's unmasked order id. The key is read through the element
// pointer, so a vote has to stay alive for as long as it is in the set.
struct ZelAgent::Request::VoteKeyOps {
  using Elem = Vote *;
  using Key = std::uint32_t;
  static Key getKey(const Elem &elem) { return elem->getUnmaskedOrderId(); }
  // Compares instead of subtracting, because an unsigned difference has no sign: key 1 against 2
  // gives -1 here, while 1 - 2 would wrap to 0xFFFFFFFF.
  static int compare(const Key &key, const Elem &elem) {
    return key < getKey(elem) ? -1 : (key > getKey(elem) ? 1 : 0);
  }
};

// Keys the variable set by the name's handle, not by its characters, so a lookup needs the
// interned handle of the name.
struct ZelAgent::Request::VariableKeyOps {
  using Elem = Variable *;
  using Key = ZelImmStr::Handle *;
  static Key getKey(const Elem &elem) { return elem->getHandle(); }
  static int compare(const Key &key, const Elem &elem) { return ZelIdKeyOps<Variable>::compareKeys(key, getKey(elem)); }
};

// The source decides only between requests of the same id, so requests of one id sort next to each
// other whatever their sources.
int ZelAgent::Request::Key::compare(const Key &other) const {
  const int byId = ZelIdKeyOps<Source>::compareKeys(iv_strRequestId.getHandle(), other.iv_strRequestId.getHandle());
  return byId != 0 ? byId : ZelSetKeyOps<Source *>::compare(iv_pRequestSource, other.iv_pRequestSource);
}

// Starts as pending and stores the source without entering itself in the source's list or the
// resource's; the caller has to do that. The expiry time reference is kept by id, not by pointer,
// and is looked up again in setupExpirationTimeout.
ZelAgent::Request::Request(ZelImmStr::Handle *requestId, Source *source, std::uint32_t orderId,
                           std::uint32_t priority, ZelResource *resource, std::uint32_t modifiers,
                           std::uint32_t timeoutDate, std::uint32_t timeoutTime, std::uint32_t expiredDate,
                           std::uint32_t expiredTime, ZelTime::Ref *expiredTimeRef)
    : ZelTimeout(0, 0, timeoutDate, timeoutTime, static_cast<ZelImmStr::Handle *>(nullptr)),
      iv_key{ZelImmStr(requestId), source},
      iv_uStatus(stsPending),
      iv_uOrderId(orderId),
      iv_uPriority(priority),
      iv_pResource(resource),
      iv_uModifiers(modifiers),
      iv_uExpiredDate(expiredDate),
      iv_uExpiredTime(expiredTime),
      iv_strExpiredTimeRefId(expiredTimeRef != nullptr ? expiredTimeRef->getId().getHandle() : nullptr),
      iv_pCollOfVotes(new std::remove_pointer_t<decltype(iv_pCollOfVotes)>),
      iv_pCollOfVariables(new std::remove_pointer_t<decltype(iv_pCollOfVariables)>) {
  genGId();
  setupVariableHandles();
  ++cv_uNumOfRequests;
}

// Builds a lock under the owner's request id, so both use the same "request/<id>" variable names.
// The key starts with a null source because the source's name has to be put together first. The
// owner must have a source, as its id is read without a check.
ZelAgent::Request::Request(std::uint32_t orderId, Request *owner, ZelResource *resource)
    : ZelTimeout(0, 0, 0, 0, static_cast<ZelImmStr::Handle *>(nullptr)),
      iv_key{owner->getId(), nullptr},
      iv_uStatus(stsLock),
      iv_uOrderId(orderId),
      iv_uPriority(0),
      iv_pResource(resource),
      iv_uModifiers(modLocal),
      iv_uExpiredDate(0),
      iv_uExpiredTime(0),
      iv_pCollOfVotes(new std::remove_pointer_t<decltype(iv_pCollOfVotes)>),
      iv_pCollOfVariables(new std::remove_pointer_t<decltype(iv_pCollOfVariables)>) {
  // For an owner whose source is "OPS" the lock's source is "LOCK-OPS". The distinct source keeps
  // the two keys apart although the request ids are equal.
  const std::string lockSource = std::string("LOCK-") + owner->getSource()->getId().getText().c_str();
  iv_key.iv_pRequestSource = ZelStructure::current->locateOrAddRequestSource(lockSource.c_str(), 0);
  iv_key.iv_pRequestSource->addRequest(this);
  // Copies the owner's variables as they stand now; a later change to the owner's set does not
  // reach the lock.
  addVariables(owner);
  genGId();
  setupVariableHandles();
  ++cv_uNumOfRequests;
}

// Takes the request out of everything that points to it before its own collections and handles go.
// Votes go first, while the resource and the source are still linked.
ZelAgent::Request::~Request() {
  cleanupVotes();
  if (iv_pResource != nullptr) iv_pResource->removeRequest(this);
  // A request shadowed by this one returns to its resource now. The link is cleared before the
  // call, so this object no longer refers to it.
  if (Request *shadowed = iv_pPendingRequest) {
    iv_pPendingRequest = nullptr;
    shadowed->pendingIsOver();
  }
  // The last request to leave deletes its source. A result of 0 means the request was not in the
  // list, and then even an empty source is left alone. During Source::cleanupRequests the pointer
  // is already null, which keeps a source under destruction from being deleted a second time.
  if (Source *source = iv_key.iv_pRequestSource; source != nullptr && source->removeRequest(this) != 0 &&
                                                  source->isEmpty())
    delete source;
  cleanupVariables();
  delete iv_pCollOfVariables;
  delete iv_pCollOfVotes;
  // Gives back the five handles that setupVariableHandles acquired; a handle added there has to be
  // added to this list too.
  for (ZelImmStr::Handle *handle :
       {iv_hVarDescriptor, iv_hVarRequestChanged, iv_hVarOrderHistory, iv_hVarRequestPriority, iv_hVarLock})
    ZelVariable::releaseHandle(handle);
  // From here on the number in a descriptor text no longer leads to this object through
  // locateByReference.
  cv_references.remove(iv_uReference);
  --cv_uNumOfRequests;
}

// Gives the request its age order, creation stamp and live reference. Both constructors call it
// once.
void ZelAgent::Request::genGId() {
  // The low word carries into the high word on reaching 0xFFFFFFFF, so that value is not handed
  // out: after high 0, low 0xFFFFFFFE comes high 1, low 0. The first request gets high 0, low 1.
  if (++cv_uGIdLO == 0xFFFFFFFF) {
    ++cv_uGIdHI;
    cv_uGIdLO = 0;
  }
  iv_uGIdLO = cv_uGIdLO;
  iv_uGIdHI = cv_uGIdHI;
  // The stamp is the structure's work item start time, not a clock read here, so requests can
  // share one; the global id still tells them apart.
  const ZelTime::Stamp created = ZelStructure::current->getWorkItemStartTime();
  iv_uCreationDate = created.getDate();
  iv_uCreationTime = created.getTime();
  iv_uReference = cv_references.add(this);
}

// Needs the request id in the key, so it runs in the constructor body. For id "R1" the names are
// "request/R1", "request/R1/changed", "request/history/R1", "request/R1/priority" and
// "request/R1/lock".
void ZelAgent::Request::setupVariableHandles() {
  const ZelImmStr &id = getId();
  iv_hVarDescriptor = acquireRequestVariable("request/", id, "");
  iv_hVarRequestChanged = acquireRequestVariable("request/", id, "/changed");
  iv_hVarOrderHistory = acquireRequestVariable("request/history/", id, "");
  iv_hVarRequestPriority = acquireRequestVariable("request/", id, "/priority");
  iv_hVarLock = acquireRequestVariable("request/", id, "/lock");
}

// Votes.

ZelAgent::Request::Vote *ZelAgent::Request::getVote(std::uint32_t orderValue) {
  // The cursor of the failed lookup is handed to addAt as the place for the new vote. The set owns
  // the vote until cleanupVotes deletes it.
  typename std::remove_pointer_t<decltype(iv_pCollOfVotes)>::Cursor cursor(*iv_pCollOfVotes);
  if (iv_pCollOfVotes->locateElementWithKey(orderValue, cursor)) return cursor.element();
  auto *vote = new Vote(this, orderValue);
  iv_pCollOfVotes->addAt(vote, cursor);
  return vote;
}

bool ZelAgent::Request::isWinningOn(ZelResource *resource) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfVotes)>::Cursor cursor(*iv_pCollOfVotes);
  // On the request's own resource just the vote for its own order counts, and a missing vote means
  // not winning; the lookup is done directly because getVote would create one. On other resources
  // the order may have spread as a different value, so any vote that wins there is enough.
  if (resource == iv_pResource) {
    if (!iv_pCollOfVotes->locateElementWithKey(iv_uOrderId, cursor)) return false;
    return (cursor.element()->getStatusOn(resource) & Vote::WINNING_REQUEST) != 0;
  }
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if ((cursor.element()->getStatusOn(resource) & Vote::WINNING_REQUEST) != 0) return true;
  return false;
}

// Withdraws the votes from one resource but keeps the vote objects in the set, since they may
// still stand on other resources.
void ZelAgent::Request::removeVotes(ZelResource *resource) {
  typename std::remove_pointer_t<decltype(iv_pCollOfVotes)>::Cursor cursor(*iv_pCollOfVotes);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->removeFrom(resource);
}

void ZelAgent::Request::cleanupVotes() {
  typename std::remove_pointer_t<decltype(iv_pCollOfVotes)>::Cursor cursor(*iv_pCollOfVotes);
  // Starts again at the first element each round, so no cursor is used past a removal. The vote
  // leaves the set before it is deleted because the set reads its key from the vote itself.
  while (cursor.setToFirst()) {
    Vote *vote = cursor.element();
    iv_pCollOfVotes->removeAt(cursor);
    delete vote;
  }
}

// Variables.

void ZelAgent::Request::addVariable(ZelImmStr::Handle *name, std::uint32_t number, ZelImmStr::Handle *text) {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*iv_pCollOfVariables);
  // A name occurs once in the set: a second add replaces number and text in the existing variable.
  if (iv_pCollOfVariables->locateElementWithKey(name, cursor)) {
    cursor.element()->setNumber(number);
    cursor.element()->setText(text);
    return;
  }
  iv_pCollOfVariables->addAt(new Variable(name, number, text), cursor);
}

// Interns name and text for the handle overload. The name handle acquired here is released after
// that call, which balances the acquisition on both the add and the replace path.
void ZelAgent::Request::addVariable(const char *name, std::uint32_t number, const char *text) {
  ZelImmStr::Handle *handle = ZelVariable::acquireHandle(name);
  ZelImmStr interned(text, ZelStructure::current->dictionary());
  addVariable(handle, number, interned.getHandle());
  ZelVariable::releaseHandle(handle);
}

// Merges: names present in both sets take the other request's values, and names found only here
// stay as they are.
void ZelAgent::Request::addVariables(Request *from) {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*from->iv_pCollOfVariables);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const Variable *variable = cursor.element();
    addVariable(variable->getHandle(), variable->getNumber(), variable->getText().getHandle());
  }
}

// Returns 0 both for a missing variable and for one whose number is 0, and sets the text to null
// both for a missing variable and for one without text. The text pointer refers into the variable,
// so it is good only until the variable is changed or deleted.
std::uint32_t ZelAgent::Request::getVariable(ZelImmStr::Handle *name, const ZelImmStr **text) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*iv_pCollOfVariables);
  const bool found = iv_pCollOfVariables->locateElementWithKey(name, cursor);
  const Variable *variable = found ? cursor.element() : nullptr;
  if (text != nullptr) *text = variable != nullptr && variable->hasText() ? &variable->getText() : nullptr;
  return variable != nullptr ? variable->getNumber() : 0;
}

void ZelAgent::Request::cleanupVariables() {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*iv_pCollOfVariables);
  while (cursor.setToFirst()) {
    Variable *variable = cursor.element();
    iv_pCollOfVariables->removeAt(cursor);
    delete variable;
  }
}

// Publishes the winner on a resource: first the request's own variables, then the descriptor, the
// priority and the changed mark. resetVariables has to cover the same names.
void ZelAgent::Request::setVariables(ZelResource *resource, Vote *vote) {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*iv_pCollOfVariables);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const Variable *variable = cursor.element();
    resource->setVariable(variable->getHandle(), variable->getNumber(), variable->getText().getHandle(), nullptr);
  }
  // The top bits of the descriptor's number tell where the resource stands: 0x80000000 for the
  // owner resource, 0x40000000 for a group's entry point, none elsewhere. A vote with order id
  // 0x12 is stored as 0x80000012 on the owner. The owner test comes first, so a resource that is
  // both gets just the owner bit.
  std::uint32_t flag = 0;
  if (resource == getOwnerResource())
    flag = 0x80000000;
  else if (isGroupRequestEntryPoint(resource))
    flag = 0x40000000;
  const std::uint32_t priority = vote->getEffectiveRequestPriority();
  // The text holds reference, source, owner, order and effective priority, parted by blanks, the
  // last two in hex. Reference 12, source "OPS", owner "DB1", order 0x4A and priority 0x1F give
  // "12 OPS DB1 4A 1F". A missing source or owner leaves its place empty between two blanks, so a
  // reader should not fold blanks.
  IString text(static_cast<unsigned long>(iv_uReference));
  text += " ";
  text += getSource() != nullptr ? getSource()->getId().getText() : IString();
  text += " ";
  text += getOwnerResource() != nullptr ? getOwnerResource()->getId().getText() : IString();
  text += " ";
  text += upperHex(iv_uOrderId);
  text += " ";
  text += upperHex(priority);
  // The number carries the order of the vote, while the text above carries the order of the
  // request; the two can differ where the order has spread.
  resource->setVariable(iv_hVarDescriptor, vote->getOrderId() | flag, text.c_str(), nullptr);
  resource->setVariable(iv_hVarRequestPriority, priority, static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
  resource->setVariable(iv_hVarRequestChanged, 1, static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
}

void ZelAgent::Request::resetVariables(ZelResource *resource) {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*iv_pCollOfVariables);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    resource->resetVariable(cursor.element()->getHandle(), nullptr);
  resource->resetVariable(iv_hVarDescriptor, nullptr);
  resource->resetVariable(iv_hVarRequestPriority, nullptr);
  // Changed is set to 1 here as well, not reset, because losing the win is also a change to be
  // noticed.
  resource->setVariable(iv_hVarRequestChanged, 1, static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
}

// Pending requests.

void ZelAgent::Request::setPendingRequest(Request *existing) {
  // Links both ways: this request remembers whom to bring back, and the existing one learns who
  // shadows it.
  iv_pPendingRequest = existing;
  existing->setPending(this);
}

// Puts this request aside without deleting it: its votes go and it leaves its resource, but it
// stays with its source and keeps its variables.
void ZelAgent::Request::setPending(Request *shadowingRequest) {
  iv_pPendOwnerRequest = shadowingRequest;
  cleanupVotes();
  if (iv_pResource != nullptr) iv_pResource->removeRequest(this);
}

// Called from the shadowing request's destructor. The owner link is cleared first, so isPending is
// already false when the resource takes the request back. The votes dropped by setPending are not
// rebuilt here.
void ZelAgent::Request::pendingIsOver() {
  iv_pPendOwnerRequest = nullptr;
  if (iv_pResource != nullptr) iv_pResource->addRequest(this);
}

// Time-outs.

void ZelAgent::Request::processTimeout() {
  // Adds the flag to the status and keeps the other bits, so a winning request can also be seen as
  // timed out.
  iv_uStatus |= stsTimedout;
  setToNull();
  getEnd().set(0, 0);
}

// Reuses the request's one inherited timeout for the expiry, overwriting its end and time
// reference. Returns 0 and changes nothing when there is no expiry date, else 1.
int ZelAgent::Request::setupExpirationTimeout() {
  if (!hasExpiration()) return 0;
  getEnd().set(iv_uExpiredDate, iv_uExpiredTime);
  setTimeRef(iv_strExpiredTimeRefId.isNull() ? nullptr
                                              : ZelStructure::current->locateTimeRef(iv_strExpiredTimeRefId.getHandle()));
  // The bit tells query that the timeout now holds the expiry, so that it is not reported as an
  // ordinary timeout.
  iv_uStatus |= stsExpirationTimeout;
  return 1;
}

// Formats each value through the resource's variable history and interns the whole text in the
// structure's dictionary. The propagated action is the vote's order, the request action the order
// first asked for. Parts are divided by the literal mark "<nl>".
ZelImmStr ZelAgent::Request::formatHistory(ZelResource *resource, Vote *vote) const {
  const ZelResource *owner = getOwnerResource();
  const Source *source = getSource();
  IString text("ZELL6182I Winning vote for ");
  text += getId().getText();
  text += " changed<nl>Propagated action: ";
  text += resource->formatVariableHistory(nullptr, iv_hVarOrderHistory, vote->getOrderId(), nullptr).getText();
  text += "<nl>Request action: ";
  text += resource->formatVariableHistory(nullptr, iv_hVarOrderHistory, iv_uOrderId, nullptr).getText();
  text += "<nl>Request entry: ";
  text += owner != nullptr ? owner->getId().getText() : IString("UNKNOWN OWNER");
  text += "<nl>Request priority: ";
  text += resource->formatVariableHistory(nullptr, iv_hVarRequestPriority, iv_uPriority, nullptr).getText();
  text += "<nl>Request source: ";
  text += source != nullptr ? source->getId().getText() : IString("UNKNOWN SOURCE");
  // With the owner or the source unknown, the request's variables are added to the text as further
  // detail; otherwise they are left out.
  if (owner == nullptr || source == nullptr) {
    typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*iv_pCollOfVariables);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      const Variable *variable = cursor.element();
      text += "<nl>";
      text += resource
                  ->formatVariableHistory("Request variable ", variable->getHistoryHandle(), variable->getNumber(),
                                          variable->hasText() ? &variable->getText() : nullptr)
                  .getText();
    }
  }
  return ZelImmStr(text, ZelStructure::current->dictionary());
}

void ZelAgent::Request::notifyTolva(std::uint32_t what) {
  if (iv_pResource == nullptr) return;
  // The text stays null when the variable has none, and the call then ends without a notice.
  const ZelImmStr *text = nullptr;
  iv_pResource->getVariable(ZelLogic::TolvaConfigPointer::cv_hVariableId, &text);
  if (text == nullptr) return;
  void *address = nullptr;
  // Reads the address back from its printed form; text that does not parse, or a null address,
  // also ends the call quietly.
  if (std::sscanf(text->getText().c_str(), "%p", &address) != 1 || address == nullptr) return;
  TOLVA_notifyNewRequest(address, iv_uPriority, iv_uOrderId,
                         getSource() != nullptr ? getSource()->getId().getText().c_str() : "", what);
}

// Fills cells of the current row, so the caller has to add the row first, as queryEachRequest
// does. A missing owner or source leaves its cell out.
void ZelAgent::Request::query(ZelDataVector::OutMsg::Table &table) const {
  table.setData(0x4011, getId());
  table.setData(0x4090, iv_uStatus);
  if (const ZelResource *owner = getOwnerResource()) table.setData(0x4051, owner->getId());
  if (getSource() != nullptr) table.setData(0x4021, getSource()->getId());
  table.setData(0x4030, iv_uPriority);
  table.setData(0x4040, iv_uOrderId);
  table.setData(0x4080, iv_uModifiers);
  // Once setupExpirationTimeout has run, the timeout holds the expiry, which the next block
  // reports from the request's own fields; without the second test it would appear twice.
  if (hasTimeout() && !hasExpirationTimeout()) {
    table.setData(0x40A0, getTimeoutDate());
    table.setData(0x40B0, getTimeoutTime());
  }
  if (hasExpiration()) {
    table.setData(0x40C0, iv_uExpiredDate);
    table.setData(0x40D0, iv_uExpiredTime);
    table.setData(0x40E1, iv_strExpiredTimeRefId);
  }
  table.setData(0x40F0, iv_uCreationDate);
  table.setData(0x4100, iv_uCreationTime);
}

void ZelAgent::Request::queryVariables(ZelDataVector::OutMsg::Table &table) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*iv_pCollOfVariables);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) queryVariable(table, *cursor.element());
}

// Walks the qualifiers rather than the variables, which gives the blocks the qualifiers' order. A
// qualifier with a null handle or without a matching variable adds nothing.
void ZelAgent::Request::queryQualifiedVariables(ZelDataVector::OutMsg::Table &table) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor variables(*iv_pCollOfVariables);
  ZelDataVector::OutMsg::Table::QualifierCursor cursor = table.qualifyCursor();
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelImmStr::Handle *name = cursor.element().getHandle();
    if (name != nullptr && iv_pCollOfVariables->locateElementWithKey(name, variables))
      queryVariable(table, *variables.element());
  }
}

// The block is named by the variable, whose name also qualifies the cells of a qualified table.
void ZelAgent::Request::queryVariable(ZelDataVector::OutMsg::Table &table, const Variable &variable) {
  // The same name pointer qualifies both cells, tying number and text to their block when several
  // variables share a row.
  const char *name = ZelDataVector::OutMsg::textOf(variable.getId().getHandle());
  table.addBlock(0x2011, name);
  table.setData(0x2020, name, variable.getNumber());
  table.setData(0x2031, name, variable.getText().getHandle());
}

void ZelAgent::Request::addVariablesEventParams(ZelDataVector::OutMsg::Table &table) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfVariables)>::Cursor cursor(*iv_pCollOfVariables);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const Variable *variable = cursor.element();
    // A new block is opened before the cells of each variable, so that they do not land in the
    // block of the one before.
    table.addBlock();
    table.setData(0x16040, 0x10027);
    table.setData(0x16051, variable->getId());
    table.setData(0x16060, variable->getNumber());
    table.setData(0x16071, variable->getText());
  }
}

void ZelAgent::Request::queryPropagation(ZelDataVector::OutMsg::Table &table) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfVotes)>::Cursor cursor(*iv_pCollOfVotes);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryPropagation(table);
}

void ZelAgent::Request::queryQualifiedPropagation(ZelDataVector::OutMsg::Table &table) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfVotes)>::Cursor cursor(*iv_pCollOfVotes);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->queryQualifiedPropagation(table);
}

// Sources and counters.

void ZelAgent::Request::Source::queryEachRequest(
    ZelDataVector::OutMsg::Table &table, void (Request::*queryBlocks)(ZelDataVector::OutMsg::Table &) const) const {
  // Every row starts with the request's own cells; the member pointer then picks what follows, so
  // the four public queries differ in that one argument.
  ZelListFor<Request, Request>::Cursor cursor(iv_collOfRequests);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    table.addRow();
    cursor.element()->query(table);
    (cursor.element()->*queryBlocks)(table);
  }
}

void ZelAgent::Request::Source::queryRequests(ZelDataVector::OutMsg::Table &table) const {
  queryEachRequest(table, &Request::queryVariables);
}

void ZelAgent::Request::Source::queryQualifiedRequests(ZelDataVector::OutMsg::Table &table) const {
  queryEachRequest(table, &Request::queryQualifiedVariables);
}

void ZelAgent::Request::Source::queryRequestPropagation(ZelDataVector::OutMsg::Table &table) const {
  queryEachRequest(table, &Request::queryPropagation);
}

void ZelAgent::Request::Source::queryQualifiedRequestPropagation(ZelDataVector::OutMsg::Table &table) const {
  queryEachRequest(table, &Request::queryQualifiedPropagation);
}

// The requests go first, while the source is still registered with the structure.
ZelAgent::Request::Source::~Source() {
  cleanupRequests();
  ZelStructure::current->removeRequestSource(this);
}

// Takes the first request anew each round, so nothing is held across a deletion.
void ZelAgent::Request::Source::cleanupRequests() {
  while (Request *request = iv_collOfRequests.getFirstElement()) {
    iv_collOfRequests.remove(request);
    // Cleared before the deletion because the request's destructor would otherwise find this
    // source empty and delete it while it is still being cleaned up.
    request->iv_key.iv_pRequestSource = nullptr;
    // Deletion goes through the request's own factory, which is asked for while the request still
    // exists.
    request->getFactory()->deleteRequest(request);
  }
}

ZelAgent::Request::CounterDescriptor::CounterDescriptor(const ZelImmStr &requestId)
    : iv_hVarCounterDescriptor(acquireRequestVariable("request/", requestId, "/counter")) {}

// The count lives in a variable on the resource, so one descriptor serves many resources. Nonzero
// fIncrement adds one, zero takes one off: a count of 2 becomes 3 or 1. A decrement has to match
// an earlier increment on the same resource, as the count is unsigned.
void ZelAgent::Request::CounterDescriptor::updateRequestCounter(int fIncrement, ZelResource *resource) {
  const std::uint32_t count = resource->getVariable(iv_hVarCounterDescriptor);
  resource->setVariable(iv_hVarCounterDescriptor, fIncrement != 0 ? count + 1 : count - 1,
                        static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
}
