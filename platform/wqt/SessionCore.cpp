/*
 * Matches answers and events from the transport to waiting callers, command groups and
 * registrations. Each request is tracked under a tag before it is sent; its answer then either
 * wakes the blocking caller or is queued for the dispatch thread, as events are. One mutex, lock_,
 * guards the shared state, and one condition variable, changed_, signals finished waits, new queue
 * items and finished callbacks. User callbacks run with the lock released, so they may call back
 * into the core. When the connection ends, requests still pending receive a failure in place of an
 * answer.
 */
#include "platform/wqt/internal/SessionCore.h"

#include <typeinfo>
#include <utility>

#include "platform/wqt/RMACCommandGroupV1.h"
#include "platform/wqt/WqtErrors.h"

namespace dorv_wqt {
namespace {

bool isRegistration(WqtRequestKind kind) {
  return kind == WqtRequestKind::RegisterHandle || kind == WqtRequestKind::RegisterSelect;
}

// Judges by the first record only; an answer with no records counts as not successful.
bool answeredWell(const WqtAnswer &answer) {
  return !answer.items.empty() && answer.items.front().error.number == 0;
}

}  // namespace

SessionCore::SessionCore(std::unique_ptr<WqtTransport> transport) : transport_(std::move(transport)) {}

SessionCore::~SessionCore() {
  if (!ownThread_.joinable()) return;
  // The session's own dispatch thread may hold the last reference.
  if (ownThread_.get_id() == std::this_thread::get_id()) {
    ownThread_.detach();
  } else {
    ownThread_.join();
  }
}

void SessionCore::start() {
  if (!transport_) return;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Set before the transport starts, so that a closed() arriving during the start is not
    // overwritten afterwards.
    connected_ = true;
  }
  transport_->start(*this);
}

// The order matters: dispatching ends first, then the transport stops, and only then are the
// remaining requests failed. Failures queued for groups at this point are no longer dispatched,
// which is why unfinished completions are handled separately below.
void SessionCore::shutdown() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    stopping_ = true;
    changed_.notify_all();
    // A thread that called dispatchAndStay cannot be joined, so its loop is waited for here. When
    // a callback on that thread ends the session, waiting would block on itself; the loop then
    // stops after the callback returns.
    if (!ownThread_.joinable() && dispatcher_ != std::this_thread::get_id()) {
      changed_.wait(lock, [&] { return !dispatching_; });
    }
  }
  if (ownThread_.joinable() && ownThread_.get_id() != std::this_thread::get_id()) ownThread_.join();
  if (transport_) transport_->stop();
  struct Unfinished {
    RMACCommandGroupV1 *handle;
    RMACCompletionCallbackV1 *completion;
    bool plain;
  };
  // Collected under the lock but handled after it is released, because deleting a group or calling
  // sessionEnded may lead back into the core.
  std::vector<Unfinished> unfinished;
  {
    std::lock_guard<std::mutex> lock(lock_);
    connected_ = false;
    failAllLocked();
    for (const auto &[index, group] : groups_)
      if (group->sent && !group->detached && group->completion && !group->completionRan) {
        // Marking the completion as run keeps groupDeleted from deleting it a second time.
        group->completionRan = true;
        unfinished.push_back({group->handle, group->completion, group->plainCompletion});
      }
  }
  // Their completions will never run: free what the platform owns and tell the others.
  for (const Unfinished &u : unfinished) {
    if (u.plain) {
      delete u.handle;
      delete u.completion;
    } else {
      u.completion->sessionEnded();
    }
  }
}

uint32_t SessionCore::openGroup(RMACCommandGroupV1 *handle, std::shared_ptr<GroupState> &state) {
  state = std::make_shared<GroupState>();
  state->handle = handle;
  std::lock_guard<std::mutex> lock(lock_);
  // Indexes count up instead of reusing those of deleted groups, so a stale index does not reach a
  // newer group.
  const uint32_t index = nextGroup_++;
  groups_[index] = state;
  return index;
}

// Pending requests and queued items share the state, so it can outlive the handle. Setting
// detached makes them drop their answers instead of touching responses the caller may be about to
// delete.
void SessionCore::groupDeleted(uint32_t index, const std::shared_ptr<GroupState> &state) {
  RMACCompletionCallbackV1 *orphan = nullptr;
  {
    std::unique_lock<std::mutex> lock(lock_);
    groups_.erase(index);
    state->handle = nullptr;
    if (!state->sent) return;
    state->detached = true;
    // Waits for a callback of this group running on another thread. A group deleted from inside
    // its own callback must not wait, since that callback cannot finish until this call returns.
    if (state->processing > 0 && state->processingThread != std::this_thread::get_id()) {
      changed_.wait(lock, [&] { return state->processing == 0; });
    }
    // A plain completion that has not run belongs to the platform and has no other owner left, so
    // it is freed here, outside the lock.
    if (state->plainCompletion && !state->completionRan) {
      state->completionRan = true;
      orphan = state->completion;
    }
  }
  delete orphan;
}

uint32_t SessionCore::commandCount(const GroupState &state) {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<uint32_t>(state.entries.size());
}

int SessionCore::add(uint32_t index, RMACRequestV1 *request, RMACResponseBaseV1 *response,
                     RMACCallbackBaseV1 *callback) {
  if (!request || (!response && !callback)) return MC_ERR_BAD_ARGUMENT;
  const bool registration = isRegistration(request->wire().kind);
  if (registration && !request->eventCallback()) return MC_ERR_BAD_ARGUMENT;
  GroupEntry entry;
  // The entry keeps its own copy of the wire request, so sending does not need the caller's
  // request object.
  entry.request = request->wire();
  entry.response = response;
  // A response takes precedence over a callback. For a callback, the response object it will be
  // shown is made now, while the request still exists.
  entry.callback = response ? nullptr : callback;
  if (entry.callback) entry.made = request->makeResponse();
  if (registration) {
    entry.registration = std::make_shared<Registration>();
    entry.registration->callback = request->eventCallback();
  }
  std::lock_guard<std::mutex> lock(lock_);
  const auto it = groups_.find(index);
  // A sent group is reported as unknown too: its entries must stay fixed because pending requests
  // refer to them by position.
  if (it == groups_.end() || it->second->sent) return MC_ERR_UNKNOWN_GROUP;
  if (it->second->entries.size() >= MC_CMD_GRP_MAX_COMMANDS) return MC_ERR_GROUP_FULL;
  it->second->entries.push_back(std::move(entry));
  return 0;
}

int SessionCore::send(uint32_t index, RMACCompletionCallbackV1 *completion) {
  std::shared_ptr<GroupState> group;
  std::vector<uint64_t> tags;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const auto it = groups_.find(index);
    if (it == groups_.end() || it->second->sent) return MC_ERR_UNKNOWN_GROUP;
    group = it->second;
    group->sent = true;
    group->completion = completion;
    // The exact type is compared, so an object of a derived class is not plain and stays with its
    // caller. A plain completion and its group are deleted by the platform.
    group->plainCompletion = completion && typeid(*completion) == typeid(RMACCompletionCallbackV1);
    if (completion) completion->group_ = group->handle;
    for (size_t i = 0; i < group->entries.size(); ++i) {
      const GroupEntry &entry = group->entries[i];
      Pending pending;
      pending.group = group;
      pending.entry = i;
      pending.registration = entry.registration;
      pending.unregister = entry.request.kind == WqtRequestKind::Unregister;
      pending.unregisterId = entry.request.registrationId;
      // All entries are tracked before the first request goes out, so even an immediate answer
      // finds its tag.
      tags.push_back(track(std::move(pending)));
    }
    // An empty group gets no answer that could trigger its completion, so the completion is queued
    // directly.
    if (group->entries.empty() && completion) {
      queue_.push_back(Item{Item::Complete, group, 0, nullptr, {}});
      changed_.notify_all();
    }
  }
  // The entries do not change once the group is sent.
  for (size_t i = 0; i < tags.size(); ++i) sendOrFail(tags[i], group->entries[i].request);
  return 0;
}

void SessionCore::processGroup(const std::shared_ptr<GroupState> &state) {
  for (size_t i = 0;; ++i) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Checked again before each entry, so that the loop ends when a callback deletes the group.
      if (state->detached || i >= state->entries.size()) return;
    }
    deliver(state->entries[i]);
  }
}

int SessionCore::exchange(const WqtRequest &request, RMACEventCallbackV1 *callback,
                          WqtAnswer &answer) {
  // Keeps the core alive while this thread waits, even if the session is deleted meanwhile.
  auto self = shared_from_this();
  auto wait = std::make_shared<Wait>();
  Pending pending;
  pending.wait = wait;
  if (isRegistration(request.kind)) {
    pending.registration = std::make_shared<Registration>();
    pending.registration->callback = callback;
  }
  pending.unregister = request.kind == WqtRequestKind::Unregister;
  pending.unregisterId = request.registrationId;
  uint64_t tag;
  {
    std::lock_guard<std::mutex> lock(lock_);
    tag = track(std::move(pending));
  }
  sendOrFail(tag, request);
  std::unique_lock<std::mutex> lock(lock_);
  changed_.wait(lock, [&] { return wait->done; });
  // An unregistration returns once no call of its callback runs any more.
  const auto reg = wait->unregistered;
  // On the dispatch thread this wait is skipped: a callback that unregisters itself is counted in
  // inCall and would wait for its own return.
  if (reg && dispatcher_ != std::this_thread::get_id()) {
    changed_.wait(lock, [&] { return reg->inCall == 0; });
  }
  answer = std::move(wait->answer);
  // Only a lost session gives a nonzero return. An error reported by the service returns 0 and is
  // found in the answer's records.
  return wait->lost ? static_cast<int>(MC_ERR_SESSION_LOST) : 0;
}

bool SessionCore::onDispatchThread() {
  std::lock_guard<std::mutex> lock(lock_);
  return dispatching_ && dispatcher_ == std::this_thread::get_id();
}

int SessionCore::dispatchAndStay() {
  auto self = shared_from_this();
  std::unique_lock<std::mutex> lock(lock_);
  // Refused whenever a loop is already running, even if the caller is the thread that runs it.
  if (dispatching_) return MC_ERR_DISPATCH_THREAD;
  dispatching_ = true;
  dispatcher_ = std::this_thread::get_id();
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping is tested before the queue, so items still queued at shutdown are not run.
    if (stopping_) break;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    runItem(item);
    lock.lock();
  }
  dispatching_ = false;
  dispatcher_ = {};
  changed_.notify_all();
  return 0;
}

void SessionCore::startDispatchThread() {
  std::lock_guard<std::mutex> lock(lock_);
  if (ownThread_.joinable() || stopping_) return;
  ownThread_ = std::thread([this] { dispatchAndStay(); });
}

void SessionCore::answer(uint64_t tag, WqtAnswer answer) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto it = pending_.find(tag);
  // The tag is gone once its request was answered or failed, so a second or late answer is
  // ignored.
  if (it == pending_.end()) return;
  Pending pending = std::move(it->second);
  pending_.erase(it);
  // Done under the same lock as the lookup and before the caller is woken, so events that follow
  // the answer already find their registration.
  applyRegistration(pending, answer);
  if (pending.wait) {
    pending.wait->answer = std::move(answer);
    pending.wait->done = true;
    changed_.notify_all();
    return;
  }
  if (!pending.group || pending.group->detached) return;
  pending.group->entries[pending.entry].answer = std::move(answer);
  queue_.push_back(Item{Item::Answer, pending.group, pending.entry, nullptr, {}});
  changed_.notify_all();
}

void SessionCore::event(WqtEvent event) {
  std::lock_guard<std::mutex> lock(lock_);
  const auto it = registrations_.find(event.registrationId);
  if (it == registrations_.end() || !it->second->active) return;
  queue_.push_back(Item{Item::Event, nullptr, 0, it->second, std::move(event)});
  changed_.notify_all();
}

void SessionCore::closed() {
  std::lock_guard<std::mutex> lock(lock_);
  // Cleared under the same lock that fails the pending requests, so a request tracked later is
  // failed by sendOrFail rather than left waiting.
  connected_ = false;
  failAllLocked();
}

uint64_t SessionCore::track(Pending pending) {
  const uint64_t tag = nextTag_++;
  pending_.emplace(tag, std::move(pending));
  return tag;
}

void SessionCore::applyRegistration(Pending &pending, const WqtAnswer &answer) {
  if (!answeredWell(answer)) return;
  if (pending.registration) {
    pending.registration->active = true;
    // The first record's number is the registration id. If it is 7, events with registrationId 7
    // go to this callback until an unregistration of 7 succeeds.
    registrations_[answer.items.front().number] = pending.registration;
  }
  if (pending.unregister) {
    const auto it = registrations_.find(pending.unregisterId);
    if (it == registrations_.end()) return;
    it->second->active = false;
    if (pending.wait) pending.wait->unregistered = it->second;
    registrations_.erase(it);
  }
}

void SessionCore::sendOrFail(uint64_t tag, const WqtRequest &request) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!connected_) {
      const auto it = pending_.find(tag);
      // closed() or shutdown() may have failed the request between tracking and this check; it
      // must not be failed twice.
      if (it == pending_.end()) return;
      Pending pending = std::move(it->second);
      pending_.erase(it);
      failLocked(pending);
      return;
    }
  }
  // Sent without the lock, because answer() takes it and a transport may answer from within the
  // call.
  transport_->send(tag, request);
}

void SessionCore::runItem(Item &item) {
  switch (item.kind) {
    case Item::Answer:
      runAnswer(item.group, item.entry);
      return;
    case Item::Complete:
      runCompletion(item.group);
      return;
    case Item::Event: {
      const auto &reg = item.registration;
      {
        std::lock_guard<std::mutex> lock(lock_);
        // The registration may have ended while the event was queued. Otherwise inCall is raised
        // under the same lock, so that an unregistering thread waits for this call.
        if (!reg->active) return;
        ++reg->inCall;
      }
      RMACEventResponseV1 response;
      response.setEvent(std::move(item.event));
      reg->callback->handleCallback(&response);
      std::lock_guard<std::mutex> lock(lock_);
      --reg->inCall;
      changed_.notify_all();
      return;
    }
  }
}

void SessionCore::runAnswer(const std::shared_ptr<GroupState> &group, size_t entry) {
  std::unique_lock<std::mutex> lock(lock_);
  if (group->detached) return;
  // With a completion, answers are only counted. In a group of 3 the count goes 1, 2, 3, and the
  // third answer runs the completion; the first two stay stored in their entries.
  ++group->answered;
  if (group->completion) {
    const bool complete = group->answered == group->entries.size();
    lock.unlock();
    if (complete) runCompletion(group);
    return;
  }
  // Marks the group as busy on this thread, which groupDeleted checks before it lets the caller go
  // on.
  ++group->processing;
  group->processingThread = std::this_thread::get_id();
  lock.unlock();
  deliver(group->entries[entry]);
  lock.lock();
  --group->processing;
  changed_.notify_all();
}

void SessionCore::runCompletion(const std::shared_ptr<GroupState> &group) {
  RMACCompletionCallbackV1 *completion;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (group->detached || group->completionRan) return;
    group->completionRan = true;
    completion = group->completion;
    ++group->processing;
    group->processingThread = std::this_thread::get_id();
  }
  completion->handleCallback(nullptr);
  RMACCommandGroupV1 *handle;
  bool plain;
  {
    std::lock_guard<std::mutex> lock(lock_);
    --group->processing;
    changed_.notify_all();
    plain = group->plainCompletion;
    // Read after the callback, because groupDeleted sets it to null if the callback deleted the
    // group; the delete below then does nothing.
    handle = group->handle;
  }
  if (plain) {
    delete handle;
    delete completion;
  }
}

void SessionCore::deliver(GroupEntry &entry) {
  WqtAnswer answer;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Each entry is delivered at most once, and one without an answer is skipped, so processing a
    // group repeatedly does not repeat its callbacks.
    if (entry.delivered || !entry.answer) return;
    entry.delivered = true;
    answer = std::move(*entry.answer);
    entry.answer.reset();
  }
  if (entry.response) {
    entry.response->setAnswer(std::move(answer));
    entry.response->processResponse();
  } else if (entry.callback) {
    entry.made->setAnswer(std::move(answer));
    entry.callback->handleCallback(entry.made.get());
  }
}

void SessionCore::failAllLocked() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto &[tag, p] : pending) failLocked(p);
}

// Needs lock_ held. A group entry's failure is queued like a real answer, so it counts towards the
// completion and reaches the caller on the dispatch thread.
void SessionCore::failLocked(Pending &pending) {
  WqtAnswer failure = WqtAnswer::failure(MC_ERR_SESSION_LOST, wqt_error_meaning(MC_ERR_SESSION_LOST));
  if (pending.wait) {
    pending.wait->answer = std::move(failure);
    pending.wait->lost = true;
    pending.wait->done = true;
  } else if (pending.group && !pending.group->detached) {
    pending.group->entries[pending.entry].answer = std::move(failure);
    queue_.push_back(Item{Item::Answer, pending.group, pending.entry, nullptr, {}});
  }
  changed_.notify_all();
}

}  // namespace dorv_wqt
