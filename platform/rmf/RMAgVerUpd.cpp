/*
 * Keeps the registries of a class's group members alike by sending changes as group messages, and
 * carries questions to single members and their answers back. Calls of replicate and ask register
 * a wait under a sequence number, queue their message in parts and block; the sender thread sends
 * the queue, and the group's callbacks deliver to received, which settles the wait. After each
 * join the members exchange their committed versions and take the configuration of the one that is
 * furthest on; until then the group is not settled and commits no change. mutex_ guards the group
 * state and the queue, and the waits have their own mutex, taken after it.
 */
#include "platform/rmf/RMAgVerUpd.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/base/CErrorException.h"
#include "platform/registry/store/RegistryError.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRequestCodec.h"
#include "platform/rmf/RMRmcpGbl.h"

namespace dorv_rmf2v {
using namespace dorv_gscl_V1;
namespace {

// Numbers travel in the byte order of the sending node and Reader copies them back unchanged, so
// every node of a group must use the same order.
void putU32(std::string &out, uint32_t v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }
void putU64(std::string &out, uint64_t v) { out.append(reinterpret_cast<const char *>(&v), sizeof v); }

// Keeps the answers of a check and hands them on at its completion.
class CheckSink : public RMReplySink {
 public:
  explicit CheckSink(std::function<void(std::vector<RMAnswer>)> done) : done_(std::move(done)) {}
  void answer(RMAnswer answer) override {
    dorv_base::MutexLock lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  void complete() override {
    // The answers are taken out under the lock but handed on without it, because done_ goes on to
    // encode and queue them.
    std::vector<RMAnswer> all;
    {
      dorv_base::MutexLock lock(mutex_);
      all.swap(answers_);
    }
    done_(std::move(all));
  }

 private:
  std::function<void(std::vector<RMAnswer>)> done_;
  dorv_base::AnnotatedMutex mutex_;
  std::vector<RMAnswer> answers_ GUARDED_BY(mutex_);
};

// The one answer of the request's kind that carries the error.
std::vector<RMAnswer> errorAnswers(const RMRequest &request, int32_t errorId) {
  RMReplyCollector collector;
  RMAnswerRequestError(request, collector, RMCommonError(errorId));
  return collector.answers();
}

// The one RM_ERR_INTERNAL answer to a question, or to answers, whose bytes cannot be read.
std::vector<RMAnswer> unreadableAnswers() {
  // The kind of something unreadable is unknown, so a fixed kind gives the error answer its form.
  RMRequest unknown;
  unknown.kind = RMRequestKind::RefreshConfig;
  return errorAnswers(unknown, RM_ERR_INTERNAL);
}

// Reads the fixed fields of a message; false when it is too short.
class Reader {
 public:
  // Reading starts at 1 to skip the kind letter of a group message; the contents put together from
  // parts have no such letter and are read from 0.
  explicit Reader(std::string_view m, size_t at = 1) : m_(m), at_(at) {}
  bool u32(uint32_t &v) { return take(&v, sizeof v); }
  bool u64(uint64_t &v) { return take(&v, sizeof v); }
  bool u8(uint8_t &v) { return take(&v, sizeof v); }
  // Needs at_ to lie within the message, which is why received turns away an empty message before
  // it makes a reader that starts at 1.
  std::string rest() const { return std::string(m_.begin() + static_cast<long>(at_), m_.end()); }
  // The next `n` bytes; false when fewer are left.
  bool bytes(size_t n, std::string &out) {
    if (m_.size() < at_ + n) return false;
    out.assign(m_.begin() + static_cast<long>(at_), m_.begin() + static_cast<long>(at_ + n));
    at_ += n;
    return true;
  }

 private:
  bool take(void *v, size_t n) {
    // A read that does not fit leaves both the position and the target untouched.
    if (m_.size() < at_ + n) return false;
    std::memcpy(v, m_.data() + at_, n);
    at_ += n;
    return true;
  }
  std::string_view m_;
  size_t at_;  // past the kind of a message
};

// How long a change waits for its group to settle (after a join or a heal) before it is
// refused as not ready.
constexpr std::chrono::seconds SETTLE_BOUND(10);

[[noreturn]] void refuse(int32_t errorId, unsigned line) {
  throw dorv_base::CErrorException("RMAgVerUpd::replicate", RMCommonError(errorId).release(), line, __FILE__,
                                   nullptr);
}

// Cuts the cluster name, not the suffix, so that groups that differ in their suffix stay apart
// under a long cluster name. One character of the limit stays free: with a limit of 32 and a
// suffix of 5, "rm." and the cluster name share 26.
std::string groupNameOf(const char *clusterName, const char *suffix) {
  std::string tail = suffix ? suffix : "";
  std::string name = "rm." + std::string(clusterName ? clusterName : "");
  size_t room = HA_GS_MAX_GROUP_NAME - 1 > tail.size() ? HA_GS_MAX_GROUP_NAME - 1 - tail.size() : 0;
  if (name.size() > room) name.resize(room);
  return name + tail;
}

}  // namespace

// A change or question of this node waiting for the group, until it is done: with the
// change's outcome ("" or its failure), or with the question's answers or the asked
// node's leaving; `refused` is the framework's error when the group did not commit the
// change or the wait ended with its group. `asked` is the node number a question went to,
// 0 for a change.
struct RMAgVerUpd::Wait {
  uint32_t asked = 0;
  bool done = false;
  bool askedLeft = false;
  std::string failure;
  int32_t refused = 0;
  std::vector<RMAnswer> answers;
};

struct RMAgVerUpd::Waits {
  dorv_base::AnnotatedMutex mutex;  // guards the fields below; taken after RMAgVerUpd::mutex_
  std::condition_variable changed;
  bool closed GUARDED_BY(mutex) = false;  // the object is being destroyed: every wait ends
  size_t calls GUARDED_BY(mutex) = 0;     // calls of replicate and ask inside the object
  std::map<uint64_t, Wait> waiting GUARDED_BY(mutex);  // by sequence

  // Registers the wait of `sequence`; false when the object is being destroyed.
  bool add(uint64_t sequence, uint32_t asked) {
    // Tested and registered under one lock, so no wait can slip in after the destructor closed the
    // waits and then sleep out its whole bound.
    dorv_base::MutexLock lock(mutex);
    if (closed) return false;
    waiting[sequence].asked = asked;
    return true;
  }
  // Waits, at most `bound`, until the wait of `sequence` is done or the object closes,
  // and takes it out; `ended` tells whether the object's closing ended it undone.
  Wait take(uint64_t sequence, std::chrono::milliseconds bound, bool &ended) {
    dorv_base::UniqueMutexLock lock(mutex);
    // Expects the wait to have been added before. When the bound runs out, the wait comes back
    // with `done` false and `ended` false, which is how the caller tells a timeout from the end of
    // the object.
    changed.wait_for(lock.waitable(), bound, [&]() REQUIRES(mutex) { return closed || waiting[sequence].done; });
    Wait wait = std::move(waiting[sequence]);
    // Taken out after a timeout as well, so an outcome that arrives later finds no wait and is
    // dropped by settle.
    waiting.erase(sequence);
    // An outcome that came before the closing still counts.
    ended = closed && !wait.done;
    return wait;
  }
};

// A call of replicate or ask, counted while it runs; it owns the waits with the object.
class RMAgVerUpd::Call {
 public:
  explicit Call(std::shared_ptr<Waits> waits) : waits_(std::move(waits)) {
    dorv_base::MutexLock lock(waits_->mutex);
    ++waits_->calls;
  }
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;
  // The destructor of RMAgVerUpd may go on as soon as the count reaches 0 and the lock is free.
  // The shared pointer keeps the mutex and the condition alive until this call is through with
  // them.
  ~Call() {
    dorv_base::MutexLock lock(waits_->mutex);
    if (--waits_->calls == 0) waits_->changed.notify_all();
  }
  Waits &waits() const { return *waits_; }

 private:
  std::shared_ptr<Waits> waits_;
};

RMAgVerUpd::RMAgVerUpd(const RMVerUpdObject *objects, uint32_t count, int, RMRmcpGbl *rmcp, const char *clusterName,
                       dorv_gscl_V1::GSController *controller, const char *className, uint32_t, const char *suffix)
    : GSProvider(*controller),
      rmcp_(rmcp),
      className_(className ? className : ""),
      groupName_(groupNameOf(clusterName, suffix)),
      objects_(objects, objects + count),
      updater_(objects, count, rmcp, clusterName),
      waits_(std::make_shared<Waits>()),
      answerLink_(std::make_shared<AnswerLink>()) {
  // Answers to questions reach the object through this link, as a check may complete after the
  // object is gone.
  answerLink_->verUpd = this;
  ha_gs_group_attributes_t attributes;
  attributes.gs_sizeof_group_attributes = sizeof attributes;
  attributes.gs_client_version = 1;
  attributes.gs_num_phases = HA_GS_ONE_PHASE;
  attributes.gs_group_default_vote = HA_GS_VOTE_APPROVE;
  attributes.gs_group_name = groupName_;
  setGroupAttributes(attributes);
  // ownId builds this node's provider id with the same instance number; the two must change
  // together, or the node would not find itself among the members.
  setInstanceNumber(1);
  // The thread sleeps until start asks for the join or something is queued.
  sender_ = std::thread([this] { sendLoop(); });
  rmcp_->addCoordination(className_, this);
}

RMAgVerUpd::~RMAgVerUpd() {
  {
    // Waits for an answer that is being queued at this moment; later ones find null and are
    // dropped.
    dorv_base::MutexLock lock(answerLink_->mutex);
    answerLink_->verUpd = nullptr;
  }
  // Pending waits end first, so that the requests holding this object let it go.
  {
    dorv_base::MutexLock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  {
    dorv_base::MutexLock lock(waits_->mutex);
    waits_->closed = true;
    waits_->changed.notify_all();
  }
  // Comes after the waits were closed: a request blocked in replicate or ask would otherwise keep
  // its hold on this object until its bound ran out.
  rmcp_->removeCoordination(className_);
  {
    // Calls that were woken still use the fields of this object on their way out, so the
    // destruction goes on only when the last has left.
    dorv_base::UniqueMutexLock lock(waits_->mutex);
    waits_->changed.wait(lock.waitable(), [this]() REQUIRES(waits_->mutex) { return waits_->calls == 0; });
  }
  sender_.join();
  stopDeliveries();
}

uint32_t RMAgVerUpd::classNumberOf(const dorv_rmf::RMClassDef *classDef) const {
  for (const RMVerUpdObject &o : objects_) {
    if (o.pClassDef == classDef) return o.classNumber;
  }
  return 0;
}

// Returns the number of other members, or -1 while this node has not joined and settled: 2 in a
// group of three, 0 when alone. The first call normally gives -1, as it only wakes the sender
// thread; waitJoined waits for the result. Further calls ask for no second join.
int RMAgVerUpd::start(int) {
  dorv_base::MutexLock lock(mutex_);
  if (!joinRequested_) {
    joinRequested_ = true;  // the sender thread joins, retrying while protocols collide
    changed_.notify_all();
  }
  return joined_ && settled_ ? static_cast<int>(members_.size()) - 1 : -1;
}

// The node number stands above the low 16 bits and the instance number 1 in them: node 5 gives
// 327681.
ha_gs_provider_t RMAgVerUpd::ownId() const { return (rmcp_->getNodeNumber() << 16) | 1u; }

bool RMAgVerUpd::isJoined() {
  dorv_base::MutexLock lock(mutex_);
  return joined_ && settled_;
}

bool RMAgVerUpd::waitJoined(std::chrono::milliseconds bound) {
  dorv_base::UniqueMutexLock lock(mutex_);
  return changed_.wait_for(lock.waitable(), bound, [this]() REQUIRES(mutex_) { return joined_ && settled_; });
}

// The leader is the first provider of the membership list. It is named as soon as this node has
// joined, even if the group has not settled yet; 0 when it has not joined.
uint64_t RMAgVerUpd::getGroupLeaderNodeId() {
  uint32_t number;
  {
    dorv_base::MutexLock lock(mutex_);
    if (!joined_ || members_.empty()) return 0;
    number = nodeNumberOfProvider(members_.front());
  }
  return rmcp_->lookupNodeId(number);
}

bool RMAgVerUpd::isLeader() {
  dorv_base::MutexLock lock(mutex_);
  return joined_ && !members_.empty() && members_.front() == ownId();
}

bool RMAgVerUpd::isMember(uint64_t nodeId) {
  uint32_t number = rmcp_->lookupNodeNumber(nodeId);
  dorv_base::MutexLock lock(mutex_);
  return isMemberLocked(number);
}

std::vector<uint64_t> RMAgVerUpd::memberNodeIds() {
  std::vector<uint32_t> numbers;
  {
    dorv_base::MutexLock lock(mutex_);
    if (joined_)
      for (ha_gs_provider_t m : members_) numbers.push_back(nodeNumberOfProvider(m));
  }
  std::vector<uint64_t> ids;
  // A member whose node id is not known here is left out.
  for (uint32_t number : numbers)
    if (uint64_t id = rmcp_->lookupNodeId(number)) ids.push_back(id);
  return ids;
}

// Number 0 matches no member, so a node without a number does not count as one.
bool RMAgVerUpd::isMemberLocked(uint32_t number) const {
  for (ha_gs_provider_t m : members_) {
    if (number != 0 && nodeNumberOfProvider(m) == number) return true;
  }
  return false;
}

void RMAgVerUpd::approvedCb(const ha_gs_approved_notification_t &n) {
  if (n.gs_whats_changed & HA_GS_UPDATED_MEMBERSHIP) membershipChanged(n);
  if (n.gs_whats_changed & HA_GS_UPDATED_PROVIDER_MESSAGE) received(n.gs_message);
  // Counted after the notification was dealt with; it wakes the sender thread if that waits for a
  // colliding protocol to end.
  dorv_base::MutexLock lock(mutex_);
  ++protocolsEnded_;
  changed_.notify_all();
}

void RMAgVerUpd::rejectedCb(const ha_gs_rejected_notification_t &n) {
  dorv_base::MutexLock lock(mutex_);
  ++protocolsEnded_;
  if (n.gs_request_type == HA_GS_JOIN && !joined_) joinSubmitted_ = false;  // the sender asks again
  changed_.notify_all();
}

void RMAgVerUpd::announcementCb(const ha_gs_announcement_notification_t &n) {
  if (n.gs_summary_code & HA_GS_GROUP_DISSOLVED) groupLost(true);
  if (n.gs_summary_code & HA_GS_GROUP_SERVICES_HAS_DIED_HORRIBLY) groupLost(false);
}

void RMAgVerUpd::groupLost(bool rejoin) {
  dorv_base::MutexLock lock(mutex_);
  joined_ = false;
  members_.clear();
  // Configurations and hellos of the lost group must not count in the next one.
  newRoundLocked();
  outgoing_.clear();
  // The sender thread may be sending a copy of the first message just now, without the lock. The
  // new generation tells it that the queue was emptied, so that it does not remove a message
  // queued since.
  ++generation_;
  parts_.clear();
  endWaitsLocked(RM_ERR_RM_NOT_READY);
  // With joinSubmitted_ cleared the sender thread joins again by itself; otherwise it stays set
  // and no new join is sent.
  if (rejoin) joinSubmitted_ = false;
  changed_.notify_all();
}

// Ends every wait that has no outcome yet, for changes as well as questions. The caller holds
// mutex_, which keeps the order of the two mutexes.
void RMAgVerUpd::endWaitsLocked(int32_t errorId) {
  dorv_base::MutexLock waitsLock(waits_->mutex);
  for (auto &[sequence, wait] : waits_->waiting) {
    if (wait.done) continue;
    wait.done = true;
    wait.refused = errorId;
  }
  waits_->changed.notify_all();
}

void RMAgVerUpd::membershipChanged(const ha_gs_notification_t &n) {
  bool greet = false;
  bool sendConfiguration = false;
  {
    dorv_base::MutexLock lock(mutex_);
    members_ = n.gs_current_membership;
    // Turns true once this node's own provider is in the list and is not taken back here; only
    // groupLost does that.
    for (ha_gs_provider_t m : members_) joined_ = joined_ || m == ownId();
    // A join unsettles the whole group, also members that had settled before, since the newcomer
    // may hold a later configuration.
    if (n.gs_request_type == HA_GS_JOIN) {
      newRoundLocked();
      greet = members_.size() > 1;
    } else {
      // Members left: the agreement goes on among those who stay.
      std::erase_if(hellos_, [this](const auto &hello) REQUIRES(mutex_) { return !isMemberLocked(hello.first); });
      // The chosen member left before its configuration arrived, so the choice is made again from
      // the hellos of those who stay, without a new greeting.
      if (roundComplete_ && !settled_ && !isMemberLocked(chosen_)) roundComplete_ = false;
    }
    sendConfiguration = evaluateRoundLocked();
    changed_.notify_all();
    dorv_base::MutexLock waitsLock(waits_->mutex);
    for (auto &[sequence, wait] : waits_->waiting) {
      // Only questions depend on a single node; a change has `asked` 0 and goes on. A question
      // whose node left ends with askedLeft, which ask turns into no answers at all.
      if (wait.asked == 0 || wait.done || isMemberLocked(wait.asked)) continue;
      wait.done = wait.askedLeft = true;
    }
    waits_->changed.notify_all();
  }
  // Both calls lock mutex_ themselves, so they wait until the block above released it.
  if (greet) queueHello();
  if (sendConfiguration) queueConfiguration();
}

void RMAgVerUpd::newRoundLocked() {
  hellos_.clear();
  roundComplete_ = false;
  chosen_ = 0;
  settled_ = false;
}

// Chooses whose configuration the group takes, once each member has said hello. Returns true on
// the chosen node alone, and once per choice, because roundComplete_ then bars a second pass; the
// caller must then queue the configuration.
bool RMAgVerUpd::evaluateRoundLocked() {
  if (settled_ || !joined_ || members_.empty()) return false;
  if (members_.size() == 1 && members_.front() == ownId()) {
    settled_ = true;  // alone: this node's configuration is the group's
    return false;
  }
  if (roundComplete_) return false;
  for (ha_gs_provider_t m : members_)
    if (!hellos_.count(nodeNumberOfProvider(m))) return false;
  roundComplete_ = true;
  chosen_ = nodeNumberOfProvider(members_.front());
  // The highest committed version wins and, as only a greater one replaces the choice, the
  // earliest in the membership among equals. Members 1, 2 and 3 with versions 7, 9 and 9 choose 2.
  // Each node works from the same list and versions and so comes to the same choice.
  for (ha_gs_provider_t m : members_) {
    const uint32_t node = nodeNumberOfProvider(m);
    if (hellos_[node] > hellos_[chosen_]) chosen_ = node;
  }
  return chosen_ == rmcp_->getNodeNumber();
}

// The framework's error that forbids a change now, or 0. replicate tests it before sending and
// each member again at delivery.
int32_t RMAgVerUpd::changeRefusalLocked() {
  if (!joined_ || !settled_) return RM_ERR_RM_NOT_READY;
  if (!rmcp_->hasQuorum()) return RM_ERR_NO_QUORUM;
  const uint32_t domainNodes = rmcp_->getDomainNodeCount();
  // More than half of the domain's nodes must be members: of 5 nodes, 2 are too few (4 <= 5) and 3
  // suffice (6 > 5); of 4 nodes, 2 are still too few. A node count of 0 skips this test.
  if (domainNodes != 0 && 2 * members_.size() <= domainNodes) return RM_ERR_FEW_MANAGERS;
  return 0;
}

void RMAgVerUpd::queueHello() {
  std::string hello = "H";
  putU32(hello, rmcp_->getNodeNumber());
  putU64(hello, rmcp_->getNodeId());
  putU64(hello, updater_.getCommittedVersion());
  queueMessage(std::move(hello));
}

// Sequence 0: no call waits for a configuration, so a failed sending has nobody to tell.
void RMAgVerUpd::queueConfiguration() { queueParts('C', 0, updater_.bldChanges(), 0); }

// `sequence` travels with the parts, while `ownSequence` names the wait of this node that ends if
// the sending fails. They differ for an answer: its sequence belongs to the asker and could equal
// one of this node's own, so 0 is given instead.
void RMAgVerUpd::queueParts(char what, uint64_t sequence, const std::string &bytes, uint64_t ownSequence) {
  // Rounds up: with a PART_SIZE of 1000, 2500 bytes make parts of 1000, 1000 and 500. Empty
  // contents still make one part, so that the receivers get a message.
  uint32_t count = static_cast<uint32_t>((bytes.size() + PART_SIZE - 1) / PART_SIZE);
  if (count == 0) count = 1;
  dorv_base::MutexLock lock(mutex_);
  // All parts at once, so no other message of this node comes between them.
  for (uint32_t i = 0; i < count; ++i) {
    std::string part = "P";
    putU32(part, rmcp_->getNodeNumber());
    putU64(part, sequence);
    putU32(part, i);
    putU32(part, count);
    part += what;
    part += bytes.substr(i * PART_SIZE, PART_SIZE);
    outgoing_.push_back({std::move(part), ownSequence});
  }
  changed_.notify_all();
}

void RMAgVerUpd::queueMessage(std::string message) {
  dorv_base::MutexLock lock(mutex_);
  outgoing_.push_back({std::move(message), 0});
  changed_.notify_all();
}

// Ends the wait of a message that group services refused for another reason than a collision, as
// it will not be sent again.
void RMAgVerUpd::sendFailedLocked(const Outgoing &message) {
  const uint64_t sequence = message.sequence;
  if (sequence == 0) return;
  // The other parts of the change or question go too.
  std::erase_if(outgoing_, [sequence](const Outgoing &o) { return o.sequence == sequence; });
  dorv_base::MutexLock waitsLock(waits_->mutex);
  auto found = waits_->waiting.find(sequence);
  if (found == waits_->waiting.end() || found->second.done) return;
  found->second.done = true;
  found->second.refused = RM_ERR_RM_NOT_READY;
  waits_->changed.notify_all();
}

void RMAgVerUpd::sendLoop() {
  dorv_base::UniqueMutexLock lock(mutex_);
  for (;;) {
    changed_.wait(lock.waitable(), [this]() REQUIRES(mutex_) {
      return stopping_ || (joinRequested_ && !joinSubmitted_) || !outgoing_.empty();
    });
    if (stopping_) return;
    bool join = joinRequested_ && !joinSubmitted_;
    // The message is copied because it is sent without the lock, and groupLost may empty the queue
    // meanwhile. A pending join goes before any message.
    const Outgoing message = join ? Outgoing() : outgoing_.front();
    // Noted before the sending, so that a protocol that ends before the lock is taken again still
    // shows as a difference and the wait below returns at once.
    const uint64_t ended = protocolsEnded_, generation = generation_;
    lock.unlock();
    ha_gs_rc_t rc;
    if (join) {
      rc = joinGroup();
    } else {
      ha_gs_provider_message_t m;
      m.gs_length = static_cast<int32_t>(message.bytes.size());
      m.gs_message = const_cast<char *>(message.bytes.data());
      rc = send_message(m, HA_GS_ONE_PHASE, 0);
    }
    lock.lock();
    if (rc == HA_GS_COLLIDE || (join && rc != HA_GS_OK)) {
      // Another protocol runs (or group services refused): try again when a protocol
      // ended, or after a while.
      changed_.wait_for(lock.waitable(), std::chrono::milliseconds(200),
                        [&]() REQUIRES(mutex_) { return stopping_ || protocolsEnded_ != ended; });
      // The message was not removed, so it is still the first one and the order of the queue
      // holds.
      continue;
    }
    if (join) {
      joinSubmitted_ = true;
    } else if (generation == generation_) {  // else the queue went with the group
      outgoing_.pop_front();
      if (rc != HA_GS_OK) sendFailedLocked(message);
    }
  }
}

void RMAgVerUpd::received(const std::vector<char> &message) {
  if (message.empty()) return;
  Reader reader(std::string_view(message.data(), message.size()));
  uint32_t node = 0;
  if (message[0] == 'H') {
    uint64_t id = 0, version = 0;
    if (reader.u32(node) && reader.u64(id) && reader.u64(version)) helloReceived(node, id, version);
    return;
  }
  if (message[0] != 'P') return;
  uint64_t sequence = 0;
  uint32_t index = 0, count = 0;
  uint8_t what = 0;
  if (!reader.u32(node) || !reader.u64(sequence) || !reader.u32(index) || !reader.u32(count) || !reader.u8(what)) {
    return;
  }
  // The group delivers a node's messages to itself as well; the leader applies its own change
  // here, at delivery, like every other member.
  bool own = node == rmcp_->getNodeNumber();
  std::string whole;
  {
    dorv_base::MutexLock lock(mutex_);
    // Parts are gathered per sending node, which queues the parts of one message together and in
    // order. A first part discards what an unfinished message left behind. With a count of 3,
    // parts 0 and 1 return below and part 2 completes the whole.
    std::string &parts = parts_[node];
    if (index == 0) parts.clear();
    parts += reader.rest();
    if (index + 1 < count) return;
    whole.swap(parts);
    parts_.erase(node);
  }
  if (what == 'Q') return questionReceived(node, sequence, whole);
  if (what == 'A') return answersReceived(sequence, whole);
  if (what == 'C') return configurationReceived(node, whole);
  if (what != 'D') return;
  int32_t refused = 0;
  const std::string failure = applyChange(whole, refused);
  // Sequences are counted by each node for itself, so another node's number must not settle a wait
  // here.
  if (own) settle(sequence, [&](Wait &wait) {
      wait.failure = failure;
      wait.refused = refused;
    });
  // Wakes waitCommitted, whose condition is the updater's version. Taking mutex_ first keeps the
  // wakeup from falling between its test and its sleep.
  dorv_base::MutexLock lock(mutex_);
  changed_.notify_all();
}

void RMAgVerUpd::helloReceived(uint32_t node, uint64_t id, uint64_t version) {
  rmcp_->learnNode(node, id);
  bool sendConfiguration = false;
  {
    dorv_base::MutexLock lock(mutex_);
    // A hello delivered after its sender left must not take part in the choice.
    if (!isMemberLocked(node)) return;
    hellos_[node] = version;
    sendConfiguration = evaluateRoundLocked();
  }
  if (sendConfiguration) queueConfiguration();
}

namespace {
// Applies and commits a buffer; "" or why it failed (nothing applied then).
std::string applyAndCommit(RMVerUpd &updater, const std::string &bytes) {
  try {
    updater.applyUpdates(bytes);
    updater.commitUpdates();
    return "";
  } catch (const std::exception &e) {
    try {
      // A failure of the abort is swallowed, so that the caller learns why the change itself
      // failed.
      updater.abortUpdates();
    } catch (const std::exception &) {
    }
    // An empty string means success, so an exception without a text gets one here.
    return *e.what() ? e.what() : "the change could not be applied";
  }
}
}  // namespace

void RMAgVerUpd::configurationReceived(uint32_t sender, const std::string &bytes) {
  {
    dorv_base::MutexLock lock(mutex_);
    // Drops a configuration that belongs to an earlier round or comes from a member that was not
    // chosen.
    if (!joined_ || settled_ || !roundComplete_ || sender != chosen_) return;
  }
  const bool own = sender == rmcp_->getNodeNumber();
  // The sender's configuration is its own already.
  const std::string failure = own ? std::string() : applyAndCommit(updater_, bytes);
  if (!failure.empty()) {
    RMErrorPtr error(RMMapExceptionToError(std::runtime_error("the group's configuration of " + className_ +
                                                               " could not be taken: " + failure)));
    rmcp_->asyncError(RM_ASYNC_ERROR_WARNING, RM_ERR_INTERNAL, error.get());
  }
  {
    dorv_base::MutexLock lock(mutex_);
    settled_ = true;
    changed_.notify_all();
  }
  // Only a node that was given another's configuration tells its clients to read the class afresh;
  // on the chosen node nothing changed.
  if (own) return;
  RMNotification resynced;
  resynced.kind = RMNotificationKind::ClassResynced;
  resynced.className = className_;
  rmcp_->notify(resynced);
}

std::string RMAgVerUpd::applyChange(const std::string &bytes, int32_t &refused) {
  {
    // Tested again at delivery, because quorum or membership may have changed while the message
    // was on its way. A refusal leaves the registry untouched.
    dorv_base::MutexLock lock(mutex_);
    refused = changeRefusalLocked();
  }
  if (refused) return "the group may not commit the change now";
  return applyAndCommit(updater_, bytes);
}

void RMAgVerUpd::settle(uint64_t sequence, const std::function<void(Wait &)> &fill) {
  dorv_base::MutexLock lock(waits_->mutex);
  auto found = waits_->waiting.find(sequence);
  // `fill` runs under the waits' mutex and so must neither block nor take mutex_.
  if (found == waits_->waiting.end() || found->second.done) return;  // its call gave up
  fill(found->second);
  found->second.done = true;
  waits_->changed.notify_all();
}

bool RMAgVerUpd::waitCommitted(uint64_t version, std::chrono::milliseconds bound) {
  dorv_base::UniqueMutexLock lock(mutex_);
  return changed_.wait_for(lock.waitable(), bound,
                           [&]() REQUIRES(mutex_) { return updater_.getCommittedVersion() >= version; });
}

void RMAgVerUpd::replicate(const std::function<void(RMVerUpd &)> &collect, std::chrono::milliseconds bound) {
  // Counted before replicateMutex_ is taken, so that the destructor also waits for calls that are
  // still queued behind another change.
  const Call call(waits_);
  // One change at a time: all of them are collected in the same updater_, and its buffer must hold
  // a single change.
  dorv_base::MutexLock serial(replicateMutex_);
  {
    // A join or a heal may be under way: the change waits, with a bound, until the group
    // settled; then the group must be able to commit it.
    dorv_base::UniqueMutexLock lock(mutex_);
    // The shorter bound counts: a call with 3 seconds waits 3 for the group, one with 60 waits 10.
    // The delivery below gets the full bound again.
    changed_.wait_for(lock.waitable(), std::min<std::chrono::milliseconds>(bound, SETTLE_BOUND),
                      [this]() REQUIRES(mutex_) { return stopping_ || (joined_ && settled_); });
    if (stopping_) {
      throw RMOperError("RMAgVerUpd::replicate", __LINE__, __FILE__, "the coordination of the class ended", ECANCELED);
    }
    if (!joined_ || !settled_) refuse(RM_ERR_RM_NOT_READY, __LINE__);
    // Leadership may have passed to another node since the caller looked or during the wait above.
    if (members_.front() != ownId()) throw RMOperError("RMAgVerUpd::replicate", __LINE__, __FILE__, "not the leader", EPERM);
    if (int32_t refused = changeRefusalLocked()) refuse(refused, __LINE__);
  }
  std::string buffer;
  try {
    collect(updater_);
    buffer = updater_.getUpdates();
  } catch (...) {
    // What was collected before the exception must not slip into the next change.
    updater_.clearUpdates();
    throw;
  }
  updater_.clearUpdates();
  // Nothing was collected, so there is nothing to send and the call succeeds.
  if (buffer.empty()) return;
  uint64_t sequence;
  {
    dorv_base::MutexLock lock(mutex_);
    sequence = nextSequence_++;
  }
  // Registered before the parts are queued, as the delivery could otherwise come first and find no
  // wait.
  bool ended = !call.waits().add(sequence, 0);
  Wait outcome;
  if (!ended) {
    queueParts('D', sequence, buffer, sequence);
    outcome = call.waits().take(sequence, bound, ended);
  }
  if (ended) {
    throw RMOperError("RMAgVerUpd::replicate", __LINE__, __FILE__, "the coordination of the class ended", ECANCELED);
  }
  // A timeout does not mean that the change was dropped: its parts may still be queued or
  // delivered later, so the caller must not take the old values for granted.
  if (!outcome.done) {
    throw RMOperError("RMAgVerUpd::replicate", __LINE__, __FILE__, "group message not delivered", ETIMEDOUT);
  }
  // Looked at before the failure text, because a refused change carries both and the framework's
  // error is the more exact one.
  if (outcome.refused) refuse(outcome.refused, __LINE__);
  if (!outcome.failure.empty()) throw dorv_registry::RegistryError(outcome.failure);
}

std::vector<RMAnswer> RMAgVerUpd::ask(uint64_t nodeId, RMRequest question, std::chrono::milliseconds bound) {
  question.check = true;
  question.hops = 0;
  // Questions to this node run directly, without the group.
  if (nodeId == rmcp_->getNodeId()) {
    auto collector = std::make_shared<RMReplyCollector>();
    rmcp_->execute(RMRequest(question), collector);
    return collector->waitComplete(bound) ? collector->answers() : errorAnswers(question, RM_ERR_RM_NOT_READY);
  }
  const Call call(waits_);
  const uint32_t number = rmcp_->lookupNodeNumber(nodeId);
  uint64_t sequence;
  {
    dorv_base::MutexLock lock(mutex_);
    // No answers means that the node was not asked, which is different from a refusal.
    if (!isMemberLocked(number)) return {};
    sequence = nextSequence_++;
    // Registered under the same hold of mutex_ as the membership test. Were the lock released
    // between them, the node could leave unnoticed and the call would sleep until its bound.
    if (!call.waits().add(sequence, number)) return errorAnswers(question, RM_ERR_RM_NOT_READY);
  }
  std::string bytes;
  // The message reaches every member; the id in front tells which one is to answer.
  putU64(bytes, nodeId);
  queueParts('Q', sequence, bytes + RMEncodeRequest(question), sequence);
  bool ended = false;
  Wait answered = call.waits().take(sequence, bound, ended);
  if (!answered.done || answered.refused) return errorAnswers(question, RM_ERR_RM_NOT_READY);
  // A node that left while it was asked counts like one that was no member from the start.
  if (answered.askedLeft) return {};
  return std::move(answered.answers);
}

void RMAgVerUpd::questionReceived(uint32_t asker, uint64_t sequence, const std::string &bytes) {
  Reader reader(bytes, 0);
  uint64_t nodeId = 0;
  if (!reader.u64(nodeId) || nodeId != rmcp_->getNodeId()) return;
  // The answer function owns a copy of the link and uses no member of this object directly, so it
  // may run after the object's end.
  std::shared_ptr<AnswerLink> link = answerLink_;
  auto answer = [link, asker, sequence](std::vector<RMAnswer> answers) {
    std::string out;
    putU32(out, asker);
    putU32(out, static_cast<uint32_t>(answers.size()));
    for (const RMAnswer &a : answers) {
      const std::string one = RMEncodeAnswer(a);
      putU32(out, static_cast<uint32_t>(one.size()));
      out += one;
    }
    // Held while the answer is queued, so that the destructor cannot go on in the middle of it.
    dorv_base::MutexLock lock(link->mutex);
    if (link->verUpd) link->verUpd->queueParts('A', sequence, out, 0);
  };
  RMRequest question;
  try {
    question = RMDecodeRequest(reader.rest());
  } catch (const RMCodecError &) {
    return answer(unreadableAnswers());
  }
  // Set here again, so that the question runs as a check whatever the message said.
  question.check = true;
  question.hops = 0;
  rmcp_->submit(std::move(question), std::make_shared<CheckSink>(answer));
}

void RMAgVerUpd::answersReceived(uint64_t sequence, const std::string &bytes) {
  Reader reader(bytes, 0);
  uint32_t asker = 0, count = 0;
  // Every member gets the answer, but only the asker may take it: nodes 1 and 3 can each have a
  // question with sequence 7 open.
  if (!reader.u32(asker) || asker != rmcp_->getNodeNumber() || !reader.u32(count)) return;
  std::vector<RMAnswer> answers;
  try {
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t length = 0;
      std::string one;
      if (!reader.u32(length) || !reader.bytes(length, one)) throw RMCodecError("answer cut short");
      answers.push_back(RMDecodeAnswer(one));
    }
  } catch (const RMCodecError &) {
    // One unreadable answer replaces all of them, including those read before it, with a single
    // error, so that the asker does not go by a part of the answers.
    answers = unreadableAnswers();
  }
  settle(sequence, [&](Wait &wait) { wait.answers = std::move(answers); });
}

}  // namespace dorv_rmf2v
