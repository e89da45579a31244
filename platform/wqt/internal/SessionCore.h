#pragma once
// The inner working of a session: pending requests by tag, command groups, registrations,
// the dispatch queue and the blocking exchanges. RMACSessionV1 and RMACCommandGroupV1 are
// its faces.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/RMACRequests.h"
#include "platform/wqt/WqtTransport.h"

class RMACCommandGroupV1;

namespace dorv_wqt {

// An event registration of the session; its callback is the caller's.
struct Registration {
  RMACEventCallbackV1 *callback = nullptr;
  bool active = false;  // answered and not unregistered
  int inCall = 0;       // callback calls running
};

struct GroupEntry {
  WqtRequest request;
  RMACResponseBaseV1 *response = nullptr;  // the caller's, or
  RMACCallbackBaseV1 *callback = nullptr;  // the caller's, with `made` as its response
  std::unique_ptr<RMACResponseBaseV1> made;
  std::shared_ptr<Registration> registration;
  std::optional<WqtAnswer> answer;
  bool delivered = false;
};

struct GroupState {
  RMACCommandGroupV1 *handle = nullptr;  // null once deleted
  std::vector<GroupEntry> entries;
  bool sent = false;
  bool detached = false;  // deleted after the send: later answers are dropped
  RMACCompletionCallbackV1 *completion = nullptr;
  bool plainCompletion = false;  // the platform deletes completion and group
  bool completionRan = false;
  size_t answered = 0;
  int processing = 0;  // deliveries running on `processingThread`
  std::thread::id processingThread;
};

class SessionCore : public WqtTransportSink, public std::enable_shared_from_this<SessionCore> {
 public:
  explicit SessionCore(std::unique_ptr<WqtTransport> transport);
  ~SessionCore() override;

  void start();
  void shutdown();

  // Groups.
  uint32_t openGroup(RMACCommandGroupV1 *handle, std::shared_ptr<GroupState> &state);
  void groupDeleted(uint32_t index, const std::shared_ptr<GroupState> &state);
  uint32_t commandCount(const GroupState &state);
  int add(uint32_t index, RMACRequestV1 *request, RMACResponseBaseV1 *response,
          RMACCallbackBaseV1 *callback);
  int send(uint32_t index, RMACCompletionCallbackV1 *completion);
  void processGroup(const std::shared_ptr<GroupState> &state);

  // Blocking: the answer of one request, waited for on the calling thread: 0, or
  // MC_ERR_SESSION_LOST with a failure answer when the session could not be answered.
  int exchange(const WqtRequest &request, RMACEventCallbackV1 *callback, WqtAnswer &answer);
  bool onDispatchThread();

  int dispatchAndStay();
  void startDispatchThread();

  // WqtTransportSink.
  void answer(uint64_t tag, WqtAnswer answer) override;
  void event(WqtEvent event) override;
  void closed() override;

 private:
  struct Wait {
    bool done = false;
    bool lost = false;  // failed by the session, not answered
    WqtAnswer answer;
    std::shared_ptr<Registration> unregistered;
  };
  struct Pending {
    std::shared_ptr<GroupState> group;
    size_t entry = 0;
    std::shared_ptr<Wait> wait;
    std::shared_ptr<Registration> registration;  // of a registration request
    bool unregister = false;
    mc_registration_id_t unregisterId = 0;
  };
  struct Item {
    enum Kind { Answer, Event, Complete } kind = Answer;
    std::shared_ptr<GroupState> group;
    size_t entry = 0;
    std::shared_ptr<Registration> registration;
    WqtEvent event;
  };

  uint64_t track(Pending pending);
  void applyRegistration(Pending &pending, const WqtAnswer &answer);
  void sendOrFail(uint64_t tag, const WqtRequest &request);
  void runItem(Item &item);
  void runAnswer(const std::shared_ptr<GroupState> &group, size_t entry);
  void runCompletion(const std::shared_ptr<GroupState> &group);
  void deliver(GroupEntry &entry);
  void failAllLocked();
  void failLocked(Pending &pending);

  std::unique_ptr<WqtTransport> transport_;
  std::mutex lock_;  // guards everything below and every GroupState and Registration
  std::condition_variable changed_;
  bool connected_ = false;
  bool stopping_ = false;
  uint64_t nextTag_ = 1;
  uint32_t nextGroup_ = 1;
  std::map<uint64_t, Pending> pending_;
  std::map<uint32_t, std::shared_ptr<GroupState>> groups_;  // unsent and sent, until deleted
  std::map<mc_registration_id_t, std::shared_ptr<Registration>> registrations_;
  std::deque<Item> queue_;
  std::thread::id dispatcher_;
  bool dispatching_ = false;
  std::thread ownThread_;
};

}  // namespace dorv_wqt
