#pragma once
// The daemon's provider of its peer group. Every request of the daemon becomes a Proposal in
// one queue, so that at most one protocol of this member is in flight; group-services
// return codes are judged, the platform's notifications become one callback per protocol
// with the notification's values (GroupNotice) and the proposal that belongs to it, the
// current and changing members are tracked, and responsiveness announcements lead to the
// expulsion of sick members.
//
// The provider lock is never held while group services is called, while a callback runs or
// while the thread pauses before a retry. No exception leaves a notification: one that
// escapes a callback is traced.
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "daemon/peer/GroupNotice.h"
#include "daemon/peer/Proposal.h"
#include "daemon/peer/ProviderHost.h"
#include "daemon/support/DaemonTimings.h"
#include "platform/base/ThreadSafety.h"
#include "platform/gs/GSProvider.h"

class Node;

// The identity of the provider.
struct Attr {
  std::string groupName = "VEK.Ombrel";
  uint16_t vn = 1;
  uint16_t to = static_cast<uint16_t>(daemonTimings().protocolTimeLimit.count());  // of every protocol, seconds
  uint32_t instNO = 0;
  uint32_t myID = 0;
  std::string localname = "VEK.Ombrel";
};

class Provider : public dorv_gscl_V1::GSProvider {
 public:
  Provider(dorv_gscl_V1::GSController &controller, const Attr &attr, ProviderHost &host);
  ~Provider() override;

  // Queues the proposal and, when allowed, submits it. False when it was refused or could
  // not be submitted; the proposal is then handed back in `proposal` with its reason.
  bool propose(std::unique_ptr<Proposal> &proposal);
  // Submits queued proposals when nothing is in flight.
  void doNextProtocol();

  bool Register(Node *object, uint32_t id);
  void UnRegister(uint32_t id);
  bool RegisterChange(uint32_t id, Node *object);
  std::optional<CBRegister> findRegistration(uint32_t id);

  // The group's members now, and its leader (the first of them).
  int32_t getMemberCt();
  uint32_t getGrpLdr();
  uint32_t getMyID() const { return its_MyID; }
  const Attr &getAttr() const { return its_Attr; }
  bool isJoined();
  bool isDisconnected();
  // Leaves the group at once; nothing more is proposed.
  void disconnect();
  // Leaves the group as the daemon stops. A notification under way may still vote and
  // other threads may still propose; what the group refuses them from then on is expected,
  // no failure that stops the daemon.
  void leaveForStop();
  bool isStopping();
  // Proposals waiting or in flight (tests and traces).
  size_t queuedCount();
  int32_t inProtocolCount();

 protected:
  // One callback per protocol, with the notification's values; each owns the proposal it
  // gets (null when none). A proposal that could not be submitted reaches ErrorCB with the
  // values as they are.
  virtual void JoinCB(const GroupNotice &, std::unique_ptr<Proposal>) {}
  virtual void LeaveCB(const GroupNotice &, std::unique_ptr<Proposal>) {}
  virtual void MessageCB(const GroupNotice &, std::unique_ptr<Proposal>) {}
  virtual void StateCB(const GroupNotice &, std::unique_ptr<Proposal>) {}
  virtual void ErrorCB(const GroupNotice &, std::unique_ptr<Proposal>, bool) {}
  virtual void ExpelCB(const GroupNotice &, std::unique_ptr<Proposal>) {}

  void delayedErrorCb(const dorv_gscl_V1::ha_gs_delayed_error_notification_t &n) override;
  void nPhaseCb(const dorv_gscl_V1::ha_gs_n_phase_notification_t &n) override;
  void approvedCb(const dorv_gscl_V1::ha_gs_approved_notification_t &n) override;
  void rejectedCb(const dorv_gscl_V1::ha_gs_rejected_notification_t &n) override;
  void announcementCb(const dorv_gscl_V1::ha_gs_announcement_notification_t &n) override;
  void mergeCb(const dorv_gscl_V1::ha_gs_merge_notification_t &) override {}

 private:
  using Lock = dorv_base::UniqueMutexLock;
  enum class Outcome { Accepted, NotAccepted, Retry };

  // Runs a notification handler; what escapes it is traced.
  template <class Fn>
  void guarded(const char *where, Fn &&fn);
  // Submits a queued proposal, counting it in flight; pauses (lock released) before a retry.
  // Both release and retake the caller's lock, which the analysis does not follow through
  // a parameter: their bodies are not analysed.
  Outcome submit(Lock &lock, Proposal &proposal) REQUIRES(its_ProviderLock) NO_THREAD_SAFETY_ANALYSIS;
  Outcome gs_propose(Lock &lock, Proposal &proposal) REQUIRES(its_ProviderLock) NO_THREAD_SAFETY_ANALYSIS;
  // The queued proposal of that serial number, or null when it completed meanwhile.
  Proposal *queuedBySerial(uint64_t serial) const REQUIRES(its_ProviderLock);
  // Judges a group-services return code; may stop the daemon. Lock not held.
  Outcome process_gsrc(Protocol_t protocol, dorv_gscl_V1::ha_gs_rc_t rc, bool &ioError);
  std::unique_ptr<Proposal> removeQueued(const Proposal *proposal) REQUIRES(its_ProviderLock);
  void setPhaseInfo(const dorv_gscl_V1::ha_gs_notification_t &n);
  void MembershipChange(const dorv_gscl_V1::ha_gs_membership_t &membership, bool current,
                        const std::vector<dorv_gscl_V1::ha_gs_leave_entry_t> *leaves) REQUIRES(its_ProviderLock);
  std::shared_ptr<CBRegister> findReg(uint32_t id) REQUIRES(its_ProviderLock);
  // The values every notice carries from the provider's state: protocol, current state
  // value, current and changing members, leader. Needs the lock.
  GroupNotice noticeLocked() REQUIRES(its_ProviderLock);
  GroupNotice notice();
  void doCB(const GroupNotice &notice, std::unique_ptr<Proposal> proposal);
  Protocol_t protocolOf(dorv_gscl_V1::ha_gs_request_t request);
  void proposeExpel(dorv_gscl_V1::ha_gs_expel_request_t request);

  ProviderHost &its_Host;
  const uint32_t its_MyID;
  const Attr its_Attr;
  // The error type handed to ErrorCB.
  const bool its_Error_type = false;
  dorv_base::AnnotatedMutex its_ProviderLock;  // guards every field below
  uint32_t its_GrpLeaderID GUARDED_BY(its_ProviderLock) = 0;
  std::vector<char> its_CState GUARDED_BY(its_ProviderLock);
  // The protocol of the notification being handled (NO_PROTOCOL between them).
  Protocol_t its_Protocol GUARDED_BY(its_ProviderLock) = NO_PROTOCOL;
  std::vector<MEMBER_INFO> its_ChgMembers GUARDED_BY(its_ProviderLock);
  std::vector<std::shared_ptr<CBRegister>> its_CurrMembers GUARDED_BY(its_ProviderLock);
  std::deque<std::unique_ptr<Proposal>> its_ProposalList GUARDED_BY(its_ProviderLock);
  uint64_t its_NextSerial GUARDED_BY(its_ProviderLock) = 1;
  std::list<std::shared_ptr<CBRegister>> its_RegisterList GUARDED_BY(its_ProviderLock);
  std::optional<dorv_gscl_V1::ha_gs_expel_request_t> its_pExpelRequest GUARDED_BY(its_ProviderLock);
  bool its_Error_ToDo GUARDED_BY(its_ProviderLock) = false;
  int32_t its_InProtocol GUARDED_BY(its_ProviderLock) = 0;
  bool its_Disconnected GUARDED_BY(its_ProviderLock) = false;
  bool its_Stopping GUARDED_BY(its_ProviderLock) = false;
  bool its_Joining GUARDED_BY(its_ProviderLock) = false;
  bool its_Joined GUARDED_BY(its_ProviderLock) = false;
  bool its_VoteOwed GUARDED_BY(its_ProviderLock) = false;
  bool its_IOError GUARDED_BY(its_ProviderLock) = false;
  bool its_InExec GUARDED_BY(its_ProviderLock) = false;
  bool its_InCB GUARDED_BY(its_ProviderLock) = false;
};
