/*
 * Spreads a request's vote over resources, ranks it against rivals and records winners in resource
 * variables. A vote keeps a usage descriptor per resource with a count and a status, and its
 * reference number lets a variable's value lead back to it. Removal normally starts at the
 * resource, whose removeVote calls back into removeResource. An evaluation gathers resources and
 * hands them to evaluateVotes or evaluateRequests, depending on the order id in its key, and then
 * deletes itself. Variable handles acquired in constructors are released in the matching
 * destructors.
 */
#include "engine/model/ZelAgentVote.h"

#include <string>

#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

// Keys the descriptors by the address of their resource, so a lookup needs just the resource
// pointer and no descriptor to compare with.
struct ZelAgent::Request::Vote::UsageKeyOps {
  using Elem = UsageDescriptor *;
  using Key = const ZelResource *;
  static Key getKey(const Elem &elem) { return elem->getResource(); }
  static int compare(const Key &key, const Elem &elem) {
    return ZelSetKeyOps<const ZelResource *>::compare(key, getKey(elem));
  }
};

namespace {

// For request id Q1 and order value 0x341 the low byte is 0x41, the code of A, and the name is
// request/Q1/A. The upper 24 bits are left out on purpose of the key: votes of one request id and
// order id share the variable and so compete for one place on a resource.
ZelImmStr::Handle *acquireVoteVariable(const ZelImmStr &requestId, std::uint32_t orderValue) {
  std::string name = std::string("request/") + requestId.getText().c_str() + "/";
  name += static_cast<char>(orderValue & 0xFF);
  return ZelVariable::acquireHandle(name.c_str());
}

}  // namespace

ZelAgent::Request::Vote::Vote(Request *request, std::uint32_t orderValue)
    : iv_uOrderId(orderValue),
      iv_pRequest(request),
      iv_hVarDescriptor(acquireVoteVariable(request->getId(), orderValue)),
      iv_pCollOfUsageDescriptors(new std::remove_pointer_t<decltype(iv_pCollOfUsageDescriptors)>),
      iv_uReference(cv_references.add(this)) {}

ZelAgent::Request::Vote::~Vote() {
  typename std::remove_pointer_t<decltype(iv_pCollOfUsageDescriptors)>::Cursor cursor(*iv_pCollOfUsageDescriptors);
  // Each pass deletes the descriptor under the cursor, so the loop takes the first element again
  // until none is left.
  while (cursor.setToFirst()) {
    UsageDescriptor *usage = cursor.element();
    // Takes the descriptor out through removeResource; a resource that does not hold the
    // vote any more leaves it here.
    if (usage->getResource()->removeVote(this, usage->getVoteStatus()) == 0) removeResource(usage->getResource());
  }
  delete iv_pCollOfUsageDescriptors;
  ZelVariable::releaseHandle(iv_hVarDescriptor);
  // The reference goes last, so the vote can still be located by its number while the resources
  // drop it.
  cv_references.remove(iv_uReference);
}

ZelAgent::Request::Vote::UsageDescriptor *ZelAgent::Request::Vote::getUsageDescriptor(
    const ZelResource *resource) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfUsageDescriptors)>::Cursor cursor(*iv_pCollOfUsageDescriptors);
  return iv_pCollOfUsageDescriptors->locateElementWithKey(resource, cursor) ? cursor.element() : nullptr;
}

// A new descriptor starts with usage 1 and status PENDING. A repeated call changes nothing, not
// even the count; further uses are counted through incUsage.
void ZelAgent::Request::Vote::addResource(ZelResource *resource) {
  if (!isUsedOn(resource)) iv_pCollOfUsageDescriptors->add(new UsageDescriptor(resource));
}

// Drops the descriptor whatever its usage count and does not tell the resource; removeFrom is the
// way that goes through the resource. Pointers from getUsageDescriptor are dead afterwards.
bool ZelAgent::Request::Vote::removeResource(ZelResource *resource) {
  UsageDescriptor *usage = getUsageDescriptor(resource);
  if (usage == nullptr) return false;
  // The set compares through the descriptor's resource, so it must be taken out before it is
  // deleted.
  iv_pCollOfUsageDescriptors->remove(usage);
  delete usage;
  return true;
}

std::uint32_t ZelAgent::Request::Vote::incUsage(ZelResource *resource) {
  UsageDescriptor *usage = getUsageDescriptor(resource);
  // The count is at least 2 after a successful call, so 0 clearly means that the vote is not used
  // on the resource.
  return usage != nullptr ? usage->incUsage() : 0;
}

std::uint32_t ZelAgent::Request::Vote::getStatusOn(const ZelResource *resource) const {
  const UsageDescriptor *usage = getUsageDescriptor(resource);
  // MISSING is 0 and has no bit set, so isWinningOn is false for a resource without the vote.
  return usage != nullptr ? usage->getVoteStatus() : MISSING;
}

int ZelAgent::Request::Vote::removeFrom(ZelResource *resource) {
  const UsageDescriptor *usage = getUsageDescriptor(resource);
  if (usage == nullptr) return 0;
  // The status is read before the call, because removeVote may delete the descriptor through
  // removeResource. The descriptor must not be used after this.
  resource->removeVote(this, usage->getVoteStatus());
  return 1;
}

// The tests run from strongest to weakest and the first that decides ends the comparison: own
// lock, local voidness if asked for, no rival, the rival's lock, priority, then the request's
// global id.
bool ZelAgent::Request::Vote::isBeating(const Vote *other, const ZelResource *resource, int fCheckRequest) const {
  const Request *mine = iv_pRequest;
  // An own lock wins before the rival is looked at, so of two locks the one being asked wins.
  if (mine->isLock()) return true;
  if (fCheckRequest != 0) {
    // A request void at its own resource loses there even without a rival, so this test has to
    // come before the null check. On other resources its local voidness does not count.
    if (mine->getResource() == resource && mine->isVoidLocally()) return false;
    if (other == nullptr) return true;
    const Request *theirs = other->iv_pRequest;
    if (theirs->getResource() == resource && theirs->isVoidLocally()) return true;
  }
  if (other == nullptr) return true;
  const Request *theirs = other->iv_pRequest;
  if (theirs->isLock()) return false;
  // The order value is part of the priority. A request of priority 0x100 with order value 0x241
  // has 0x341 and loses to one of priority 0x400 with order value 0x41, which has 0x441.
  if (getPriority() != other->getPriority()) return getPriority() > other->getPriority();
  // On equal priority the smaller id wins, high part first: 5 beats 7 whatever the low parts are.
  // Equal ids give false, so a vote that is no lock does not beat itself.
  if (mine->getGIdHI() != theirs->getGIdHI()) return mine->getGIdHI() < theirs->getGIdHI();
  return mine->getGIdLO() < theirs->getGIdLO();
}

void ZelAgent::Request::Vote::setWinningState(ZelResource *resource, int fWinningRequest) {
  UsageDescriptor *usage = getUsageDescriptor(resource);
  if (usage == nullptr) return;
  if (fWinningRequest != 0) {
    // The status is replaced, not added to: PENDING disappears and the value becomes 2 + 4 = 6.
    usage->setVoteStatus(WINNING | WINNING_REQUEST);
    iv_pRequest->setVariables(resource, this);
  } else {
    usage->setVoteStatus(WINNING);
    // The number stored is the vote's reference, which Evaluation::getWinningVote turns back into
    // the vote. This variable gets no text, unlike the request descriptor, whose text names the
    // winner.
    resource->setVariable(iv_hVarDescriptor, iv_uReference, static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
  }
}

// With 0 the status becomes PENDING and just the vote's variable is reset; with 1 the request's
// variables are reset too. With -1 the status stays WINNING, the vote's variable is kept and the
// request's variables are reset.
void ZelAgent::Request::Vote::resetWinningState(ZelResource *resource, int fRemovedVote, int winningRequest) {
  // For a removed vote the status is left alone and the variables are still reset. Otherwise a
  // missing descriptor ends the call before any variable is touched.
  if (fRemovedVote == 0) {
    UsageDescriptor *usage = getUsageDescriptor(resource);
    if (usage == nullptr) return;
    usage->setVoteStatus(winningRequest == -1 ? WINNING : PENDING);
  }
  if (winningRequest != -1) resource->resetVariable(iv_hVarDescriptor, nullptr);
  if (winningRequest != 0) iv_pRequest->resetVariables(resource);
}

void ZelAgent::Request::Vote::queryPropagation(ZelDataVector::OutMsg::Table &table) const {
  typename std::remove_pointer_t<decltype(iv_pCollOfUsageDescriptors)>::Cursor cursor(*iv_pCollOfUsageDescriptors);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->query(table, *this);
}

void ZelAgent::Request::Vote::queryQualifiedPropagation(ZelDataVector::OutMsg::Table &table) const {
  ZelDataVector::OutMsg::Table::QualifierCursor cursor = table.qualifyCursor();
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    ZelImmStr::Handle *resourceId = cursor.element().getHandle();
    const ZelResource *resource = resourceId != nullptr ? ZelStructure::current->locateResource(resourceId) : nullptr;
    // Null ids, unknown resources and resources without the vote are passed over without a block,
    // so the answer can have fewer blocks than the table has qualifiers.
    const UsageDescriptor *usage = resource != nullptr ? getUsageDescriptor(resource) : nullptr;
    if (usage != nullptr) usage->query(table, *this);
  }
}

// The block is named by the resource id, which also qualifies the cells of a qualified table.
void ZelAgent::Request::Vote::UsageDescriptor::query(ZelDataVector::OutMsg::Table &table, const Vote &vote) const {
  const char *resourceId = ZelDataVector::OutMsg::textOf(iv_pResource->getId().getHandle());
  table.addBlock(0x1011, resourceId);
  // Order value 0x341 is reported as order id 65 here and in full as 833 in the next cell.
  table.setData(0x5010, resourceId, vote.getOrderId());
  table.setData(0x5030, resourceId, vote.getUnmaskedOrderId());
  table.setData(0x4060, resourceId, getVoteStatus());
  table.setData(0x4070, resourceId, getUsage());
}

// Winners read back.

ZelAgent::Request::WinningVoteDescriptor::WinningVoteDescriptor(const char *requestId)
    : iv_strRequestId(requestId, ZelStructure::current->dictionary()) {
  // The id becomes part of a std::string, so it must not be null. Q1 gives request/Q1/lock here
  // and request/Q1 below.
  iv_hVarRequestLock = ZelVariable::acquireHandle((std::string("request/") + requestId + "/lock").c_str());
  iv_hVarRequestDescriptor = ZelVariable::acquireHandle((std::string("request/") + requestId).c_str());
}

ZelAgent::Request::WinningVoteDescriptor::WinningVoteDescriptor(ZelImmStr::Handle *requestId)
    : WinningVoteDescriptor(ZelImmStr::getText(requestId).c_str()) {}

ZelAgent::Request::WinningVoteDescriptor::~WinningVoteDescriptor() {
  ZelVariable::releaseHandle(iv_hVarRequestLock);
  ZelVariable::releaseHandle(iv_hVarRequestDescriptor);
}

ZelAgent::Request::Vote *ZelAgent::Request::WinningVoteDescriptor::getWinningVote(
    const ZelResource *resource, ZelImmStr::Handle *descriptorVariable) {
  const ZelImmStr *text = nullptr;
  // One read yields both halves of the winner: the text leads to the request, the number to its
  // vote. A null text means that no winner is recorded.
  const std::uint32_t number = resource->getVariable(descriptorVariable, &text);
  if (text == nullptr) return nullptr;
  Request *request = Request::locateByReference(IString(text->getText()).asUnsigned(10));
  // The order id keeps only the low byte of the winner's order value.
  return request != nullptr ? request->getVote(number & 0x3FFFFFFF) : nullptr;
}

// Evaluations.

int ZelAgent::Request::Vote::Evaluation::Key::compare(const Key &other) const {
  // Order ids of votes fit in one byte, so a key with cv_uRequestsOrderId sorts behind them for
  // all request ids.
  if (iv_uOrderId != other.iv_uOrderId) return iv_uOrderId < other.iv_uOrderId ? -1 : 1;
  return ZelIdKeyOps<Vote>::compareKeys(iv_strRequestId.getHandle(), other.iv_strRequestId.getHandle());
}

// Acquires both variables anew instead of borrowing the vote's handles, so the evaluation can
// outlast the vote.
ZelAgent::Request::Vote::Evaluation::Evaluation(const Key &key, const Vote &vote)
    : iv_key(key),
      iv_hVarVoteDescriptor(ZelVariable::acquireHandle(vote.getDescriptorVariable())),
      iv_hVarRequestDescriptor(ZelVariable::acquireHandle(vote.getRequest()->getDescriptorVariable())) {}

// Without a vote there is no vote variable to read, so getWinningVote gives null for such an
// evaluation, while getRequestWinningVote still works.
ZelAgent::Request::Vote::Evaluation::Evaluation(const Key &key, const Evaluation &other)
    : iv_key(key),
      iv_hVarVoteDescriptor(nullptr),
      iv_hVarRequestDescriptor(ZelVariable::acquireHandle(other.iv_hVarRequestDescriptor)) {}

ZelAgent::Request::Vote::Evaluation::Evaluation(const Key &key, const WinningVoteDescriptor &descriptor)
    : iv_key(key),
      iv_hVarVoteDescriptor(nullptr),
      iv_hVarRequestDescriptor(ZelVariable::acquireHandle(descriptor.getRequestDescriptorVariable())) {}

ZelAgent::Request::Vote::Evaluation::~Evaluation() {
  // The structure must forget the evaluation before it is gone.
  ZelStructure::current->removeFromEvaluation(this);
  ZelVariable::releaseHandle(iv_hVarVoteDescriptor);
  ZelVariable::releaseHandle(iv_hVarRequestDescriptor);
}

void ZelAgent::Request::Vote::Evaluation::addForEvaluation(ZelResource *resource) {
  if (!iv_collForEvaluation.contains(resource)) iv_collForEvaluation.add(resource);
}

ZelAgent::Request::Vote *ZelAgent::Request::Vote::Evaluation::getWinningVote(const ZelResource *resource) const {
  if (iv_hVarVoteDescriptor == nullptr) return nullptr;
  const std::uint32_t reference = resource->getVariable(iv_hVarVoteDescriptor);
  // Reference 0 stands for no recorded winner and is not looked up.
  return reference != 0 ? Vote::locateByReference(reference) : nullptr;
}

ZelAgent::Request::Vote *ZelAgent::Request::Vote::Evaluation::getRequestWinningVote(
    const ZelResource *resource) const {
  return WinningVoteDescriptor::getWinningVote(resource, iv_hVarRequestDescriptor);
}

void ZelAgent::Request::Vote::Evaluation::evaluate() {
  decltype(iv_collForEvaluation)::Cursor cursor(iv_collForEvaluation);
  // Starting at the first element again also picks up resources added while another one is being
  // evaluated.
  while (cursor.setToFirst()) {
    ZelResource *resource = cursor.element();
    if (iv_key.iv_uOrderId == cv_uRequestsOrderId)
      resource->evaluateRequests(this);
    else
      resource->evaluateVotes(this);
    // The resource leaves the set after its evaluation, so adding it again during that call has no
    // effect.
    iv_collForEvaluation.remove(resource);
  }
  // The evaluation must have been made with new, and callers must not touch it after this call.
  delete this;
}
