/*
 * Runs the engine facade in locked sequences: a sequence takes the engine lock and starts a work
 * item, commands then add their facade calls, and the end synchronises pending configuration, ends
 * the work item, drains the orders and releases the lock. Commands share one open sequence and one
 * result, which setRc only ever raises, so each step resets it before its own work. Orders leave
 * the engine as plain values, and a few of them are fed back into the engine or the object index
 * before the lock goes. The global functions at the end receive the engine's own calls and put
 * them in the process-wide recorded store.
 */
#include "policy/replay/BridgeReplay.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/model/ZelBridgeCallbacks.h"
#include "engine/model/ZelStructure.h"

namespace bridge_replay {
namespace {

// The mark as it reads when the file was written in the opposite byte order to this host, whose
// own order would give 0x12345678.
constexpr std::uint32_t cv_uSwappedByteOrderMark = 0x78563412;

// Copies instead of casting the pointer, as the offset need not be aligned for a word. There is no
// bounds check: the caller must ensure that offset + 4 lies within the vector.
std::uint32_t nativeWordAt(const std::vector<unsigned char> &bytes, std::size_t offset) {
  std::uint32_t word;
  std::memcpy(&word, bytes.data() + offset, sizeof word);
  return word;
}

// Pops every queued order, newest first, into plain values.
std::vector<HarvestedOrder> drainQueue(AgentQueue &queue) {
  std::vector<HarvestedOrder> orders;
  while (AgentOrder *order = queue.dequeueOrder()) {
    // Everything is copied out as the order is deleted below; no harvested value may point into
    // it.
    HarvestedOrder harvested{static_cast<const char *>(order->role), order->orderId,
                             static_cast<const char *>(order->resourceName), {}};
    // A slot with an empty id is skipped, not taken as the end: ids in slots 0 and 2 alone give
    // two parameters.
    for (unsigned i = 0; i < AgentOrder::cv_uMaxParms; ++i)
      if (order->strParmIds[i].length() != 0)
        harvested.parameters.push_back({static_cast<const char *>(order->strParmIds[i]),
                                        {order->intParms[i], static_cast<const char *>(order->strParms[i])}});
    orders.push_back(std::move(harvested));
    // Dequeuing hands over ownership, so each popped order is freed here.
    delete order;
  }
  return orders;
}

}  // namespace

BridgeReplay::BridgeReplay() {
  // Must come before the facade is made and the agent defined, so that what the engine reports
  // during those steps stays recorded.
  recorded::reset();
  iv_pKarve = std::make_unique<Zel_KARVE>();
  note("defineSoftwareAgent", cv_szAgent, iv_pKarve->defineSoftwareAgent(cv_szAgent));
}

BridgeReplay::~BridgeReplay() {
  // An open sequence still holds the engine lock, so it is ended first. Nothing is drained, and
  // the orders left are deleted next, while the facade that owns the queue still exists.
  if (iv_fInSequence) finishSequence(false);
  while (AgentOrder *order = iv_pKarve->agentQueue().dequeueOrder()) delete order;
  iv_pKarve.reset();
}

int BridgeReplay::note(const char *call, const std::string &argument, int result) {
  // The sequence number is that of the record still to be pushed: with two sequences finished,
  // calls in the open one carry 3. Calls made while none is open, such as the constructor's, carry
  // 0.
  iv_calls.push_back({call, argument, iv_command, result, iv_fInSequence ? iv_sequences.size() + 1 : 0});
  return result;
}

KarvRc BridgeReplay::beginSequence() {
  iv_rc = RC_OK;
  if (iv_pKarve->ObtainLock(1) != 0) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  // Set before the work item starts, so that this call is already numbered as part of the new
  // sequence. From here the lock is held until finishSequence releases it.
  iv_fInSequence = true;
  // Taken before the work item starts, so that passes run by the start count towards this
  // sequence.
  iv_uPassesAtBegin = ZelStructure::current->getEvaluationPassCount();
  // Results up to 4 are tolerated, here as for the other work item calls; only a higher one fails
  // the sequence.
  if (note("Zel_Ins_Start_Workitem", "", iv_pKarve->Zel_Ins_Start_Workitem()) > 4) setRc(RC_OH_NO);
  return iv_rc;
}

void BridgeReplay::joinSequence() {
  if (!iv_fInSequence) beginSequence();
}

bool BridgeReplay::startCommand(const char *command, bool synced) {
  // Set before joining, so that a work item begun on behalf of this command is recorded under its
  // name.
  iv_command = command;
  joinSequence();
  iv_rc = RC_OK;
  if (!synced) return true;
  syncConfig();
  if (iv_rc == RC_OK) return true;
  setRc(RC_OH_NO);
  return false;
}

ZelResource *BridgeReplay::engineOf(const ReplayObject &object) {
  ZelResource *engine = iv_pKarve->findResource(object.engineName.c_str());
  if (engine == nullptr) setRc(RC_NOGO);
  return engine;
}

// The record is pushed even when synchronising or the work item fails, which keeps the numbering
// given by note in step. In that case, or without a drain, the returned list is empty.
std::vector<HarvestedOrder> BridgeReplay::finishSequence(bool drain) {
  iv_command = __func__;
  joinSequence();
  iv_rc = RC_OK;
  SequenceRecord record;
  record.number = iv_sequences.size() + 1;
  // Pending trees must reach the engine before the work item ends; if this fails, the work item is
  // not ended at all.
  syncConfig();
  if (iv_rc != RC_OK) setRc(RC_OH_NO);
  if (iv_rc == RC_OK) {
    record.endWorkitemResult = note("Zel_Ins_End_Workitem", "", iv_pKarve->Zel_Ins_End_Workitem(nullptr, nullptr));
    if (record.endWorkitemResult > 4) setRc(RC_OH_NO);
  }
  // The engine's orders stay queued when the work item failed, as the bridge leaves them.
  if (iv_rc == RC_OK && drain) {
    record.orders = drainQueue(iv_pKarve->agentQueue());
    // Done while the lock is still held, as it may set a variable in the engine.
    applyDrainedOrders(record.orders);
  }
  record.evaluationPasses = ZelStructure::current->getEvaluationPassCount() - iv_uPassesAtBegin;
  iv_sequences.push_back(record);
  iv_fInSequence = false;
  if (iv_pKarve->ReleaseLock() != 0) setRc(RC_OH_NO);
  iv_endSequenceResult = iv_rc;
  return record.orders;
}

void BridgeReplay::applyDrainedOrders(const std::vector<HarvestedOrder> &orders) {
  for (const HarvestedOrder &order : orders) {
    const bool observation = order.role == "CMObserver";
    // Presence is tested before the value, so an order 4 without the parameter is passed over, as
    // is one whose value is not 2.
    if (observation && order.orderId == 4 && order.has("flag/mode") && order.number("flag/mode") == 2)
      if (ZelResource *cluster = iv_pKarve->findResource("Cluster"))
        cluster->setVar("flag/mode", 0, "Delayed Stop completed");
    // The order carries the object's pointer as text; a pointer the index does not know is
    // ignored.
    if ((observation || order.role == "ClusterManager") && order.orderId == 0x1000)
      if (ReplayObject *object = iv_index.byPointer(order.text("config/pointer"))) object->inUse = false;
  }
}

KarvRc BridgeReplay::loadEngineFile(std::vector<unsigned char> file) {
  // The daemon runs the engine file inline: a sequence of its own around the work item.
  iv_command = __func__;
  joinSequence();
  KarvRc result = RC_OK;
  // Also guarantees that the words at offsets 0 and 8 can be read below.
  if (file.size() <= 27) {
    result = RC_NOGO;
  } else {
    const bool swapped = nativeWordAt(file, 0) == cv_uSwappedByteOrderMark;
    // The length is stored in the file's own byte order: a swapped file whose word reads
    // 0x00010000 here declares 256 bytes.
    const std::uint32_t total = swapped ? __builtin_bswap32(nativeWordAt(file, 8)) : nativeWordAt(file, 8);
    std::uint32_t sum = 0;
    // All whole words must XOR to zero. No swapping is needed, since reversing the bytes of every
    // word reverses the bytes of the result, and zero stays zero. One to three trailing bytes are
    // not covered.
    for (std::size_t at = 0; at + 4 <= file.size(); at += 4) sum ^= nativeWordAt(file, at);
    if (total > file.size() || sum != 0) result = RC_NOGO;
  }
  if (result == RC_OK) {
    // A second hold on top of the sequence's own, so it needs its own release below;
    // finishSequence releases the other one.
    if (iv_pKarve->ObtainLock(2) != 0) {
      result = RC_NOGO;
    } else {
      iv_rc = RC_OK;
      syncConfig();
      if (iv_rc != RC_OK) {
        setRc(RC_OH_NO);
      } else {
        iv_mainResult = note("executeWorkitem", "", iv_pKarve->executeWorkitem(reinterpret_cast<char *>(file.data()),
                                                                              static_cast<unsigned>(file.size()),
                                                                              nullptr, nullptr));
        if (iv_mainResult > 4) setRc(RC_OH_NO);
      }
      if (iv_pKarve->ReleaseLock() != 0) setRc(RC_OH_NO);
      // Kept now, because finishSequence resets iv_rc for its own result.
      result = iv_rc;
    }
  }
  // The work item's orders go to the invocation's own list; the inline end drains nothing.
  const std::vector<HarvestedOrder> workItemOrders = drainQueue(iv_pKarve->agentQueue());
  // Runs for a refused file too, so the sequence is always closed. The queue was emptied just
  // before, so orders made by this ending wait for the next drain.
  finishSequence(false);
  // finishSequence has just pushed this record, with no orders of its own as it did not drain.
  iv_sequences.back().orders = workItemOrders;
  return result;
}

// Lookups.

const ReplayObject *BridgeReplay::findObject(const std::string &reference) const { return iv_index.find(reference); }

const std::vector<const ReplayObject *> BridgeReplay::objects() const { return iv_index.all(); }

std::string BridgeReplay::engineNameOfPointer(const std::string &pointer) const {
  const ReplayObject *object = iv_index.byPointer(pointer);
  return object != nullptr ? object->engineName : std::string();
}

// Selections and requests as the bridge's commands issue them.

int BridgeReplay::clearSelection() {
  return note("Zel_Ins_Clear_Resource_Selection", "", iv_pKarve->Zel_Ins_Clear_Resource_Selection());
}

int BridgeReplay::selectByName(const std::string &name) {
  const char *names[] = {name.c_str()};
  // The array only borrows the name's characters, which live as long as this call.
  Zel_String_Array array{1, names};
  return note("Zel_Ins_Add_By_Name", name, iv_pKarve->Zel_Ins_Add_By_Name(&array));
}

void BridgeReplay::selectResource(ReplayObject &res) {
  const int cleared = clearSelection();
  // Both 0 and 4 count as cleared. With any other result nothing is added, so the name cannot join
  // an older selection.
  if (cleared != 0 && cleared != 4) {
    setRc(RC_OH_NO);
    return;
  }
  if (selectByName(res.engineName) != 0) setRc(RC_NOGO);
}

void BridgeReplay::selectTrees(const std::vector<ReplayObject *> &tops) {
  const int cleared = clearSelection();
  if (cleared != 0 && cleared != 4) {
    setRc(RC_OH_NO);
    return;
  }
  // Names go in batches of ten: 23 tops make calls of 10, 10 and 3. The first failure stops the
  // loop, and a result already raised on entry means nothing is selected. An empty list just
  // leaves the selection cleared.
  for (std::size_t first = 0; first < tops.size() && iv_rc == RC_OK; first += 10) {
    std::vector<const char *> names;
    std::string joined;
    for (std::size_t i = first; i < tops.size() && i < first + 10; ++i) {
      names.push_back(tops[i]->engineName.c_str());
      joined += (joined.empty() ? "" : " ") + tops[i]->engineName;
    }
    Zel_String_Array array{static_cast<Zel_Int>(names.size()), names.data()};
    if (note("Zel_Ins_Add_By_Name", joined, iv_pKarve->Zel_Ins_Add_By_Name(&array)) != 0) setRc(RC_OH_NO);
  }
}

int BridgeReplay::addRequest(const char *id, const char *source, const char *description, long order, long priority,
                             long modifiers, const std::vector<Zel_Variable> &variables) {
  // The facade's array takes a non-const pointer, so it is given a copy; without variables it gets
  // a null array instead of an empty one.
  std::vector<Zel_Variable> copy = variables;
  Zel_Variable_Array array{static_cast<Zel_Int>(copy.size()), copy.data()};
  return note("Zel_Ins_Add_Request", id,
              iv_pKarve->Zel_Ins_Add_Request(id, source, description, order, priority, modifiers, 0, 0,
                                             copy.empty() ? nullptr : &array));
}

int BridgeReplay::removeRequest(const char *id, const char *source) {
  return note("Zel_Ins_Remove_Request", id, iv_pKarve->Zel_Ins_Remove_Request(id, source));
}

int BridgeReplay::addRelationship(const std::string &relationship, const std::string &partner) {
  return note("Zel_Ins_Add_Relationship", relationship,
              iv_pKarve->Zel_Ins_Add_Relationship(relationship.c_str(), partner.c_str()));
}

int BridgeReplay::evaluate() { return note("Zel_Ins_Evaluate", "", iv_pKarve->Zel_Ins_Evaluate()); }


std::unique_ptr<PolicyDriver> makePolicyDriver() { return std::make_unique<BridgeReplay>(); }

}  // namespace bridge_replay

// The engine's calls into the daemon, answered for the replay: each is recorded. They live
// beside the replay's constructor, so that a program with the replay always brings them.
void tolva_daemon_karve_trace(IString *, const char *text) { bridge_replay::recorded::addTrace(text); }

void publish_events(void *dataVector) { bridge_replay::recorded::addEvent(dataVector); }

void TOLVA_notifyNewRequest(void *resource, unsigned priority, unsigned orderId, const char *sourceId,
                            unsigned what) {
  // A null source is recorded as empty text.
  bridge_replay::recorded::addNotification({resource, priority, orderId, sourceId != nullptr ? sourceId : "", what});
}
