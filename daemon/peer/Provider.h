#pragma once
// The daemon's provider of its peer group. Every request of the daemon becomes a Proposal in
// one queue, so that at most one protocol of this member is in flight; group-services
// return codes are judged, the platform's notifications become one callback per protocol
// with the proposal that belongs to it, the current and changing members are tracked, and
// responsiveness announcements lead to the expulsion of sick members.
//
// The provider lock is never held while group services is called, while a callback runs or
// while the thread pauses before a retry. No exception leaves a notification: one that
// escapes a callback is traced.
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon/peer/Proposal.h"
#include "daemon/peer/ProviderHost.h"
#include "platform/gs/GSProvider.h"

class Node;

// The identity of the provider.
struct Attr {
  std::string groupName = "VEK.Ombrel";
  uint16_t vn = 1;
  uint16_t to = 180;  // time limit of every protocol, seconds
  uint32_t instNO = 0;
  uint32_t myID = 0;
  std::string localname = "VEK.Ombrel";
};

// A member known to the provider, by node number, with the daemon's Node for it.
struct CBRegister {
  Node *pObj = nullptr;
  uint32_t id = 0;
};

// A member of a changing-member list, with its leave entry (zero when none).
struct MEMBER_INFO {
  Node *pObj = nullptr;
  uint32_t id = 0;
  uint32_t leave = 0;
  uint32_t reason = 0;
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

  // State values of the last notification that carried them; a current state of exactly 4
  // bytes reads as none. Bytes copied, at most len.
  int32_t getCState(char *buffer, int32_t len);
  int32_t getPState(char *buffer, int32_t len);
  uint32_t getSender(Node *&object);
  int32_t getCurrMembers(std::vector<CBRegister> &members);
  int32_t getChgMembers(std::vector<MEMBER_INFO> &members);
  int32_t getMemberCt();
  int32_t getChangeCt();

  // The message segment of the current notification (valid during its callback only).
  const char *getMsg() const { return its_pData; }
  int32_t getMsgLen() const { return its_DataLen; }
  dorv_gscl_V1::ha_gs_vote_value_t getVote() const { return its_Vote; }
  uint16_t getPhase() const { return its_Phase; }
  Protocol_t getProtocol() const { return its_Protocol; }
  uint32_t getGrpLdr();
  uint32_t getSenderID() const { return its_SenderID; }
  uint32_t getMyID() const { return its_MyID; }
  bool test_1Phase() const { return its_OnePhase; }
  bool getImplicitReject() const { return its_Implicit; }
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
  // One callback per protocol; each owns the proposal it gets (null when none).
  virtual void JoinCB(std::unique_ptr<Proposal>) {}
  virtual void LeaveCB(std::unique_ptr<Proposal>) {}
  virtual void MessageCB(std::unique_ptr<Proposal>) {}
  virtual void StateCB(std::unique_ptr<Proposal>) {}
  virtual void ErrorCB(std::unique_ptr<Proposal>, bool) {}
  virtual void ExpelCB(std::unique_ptr<Proposal>) {}

  void delayedErrorCb(const dorv_gscl_V1::ha_gs_delayed_error_notification_t &n) override;
  void nPhaseCb(const dorv_gscl_V1::ha_gs_n_phase_notification_t &n) override;
  void approvedCb(const dorv_gscl_V1::ha_gs_approved_notification_t &n) override;
  void rejectedCb(const dorv_gscl_V1::ha_gs_rejected_notification_t &n) override;
  void announcementCb(const dorv_gscl_V1::ha_gs_announcement_notification_t &n) override;
  void mergeCb(const dorv_gscl_V1::ha_gs_merge_notification_t &) override {}

 private:
  using Lock = std::unique_lock<std::mutex>;
  enum class Outcome { Accepted, NotAccepted, Retry };

  // Runs a notification handler; what escapes it is traced.
  template <class Fn>
  void guarded(const char *where, Fn &&fn);
  // Submits a queued proposal, counting it in flight; pauses (lock released) before a retry.
  Outcome submit(Lock &lock, Proposal &proposal);
  Outcome gs_propose(Lock &lock, Proposal &proposal);
  // The queued proposal of that serial number, or null when it completed meanwhile.
  Proposal *queuedBySerial(uint64_t serial) const;
  // Judges a group-services return code; may stop the daemon. Lock not held.
  Outcome process_gsrc(Protocol_t protocol, dorv_gscl_V1::ha_gs_rc_t rc, bool &ioError);
  std::unique_ptr<Proposal> removeQueued(const Proposal *proposal);
  void setPhaseInfo(const dorv_gscl_V1::ha_gs_notification_t &n);
  void MembershipChange(Lock &lock, const dorv_gscl_V1::ha_gs_membership_t &membership, bool current,
                        const std::vector<dorv_gscl_V1::ha_gs_leave_entry_t> *leaves);
  std::shared_ptr<CBRegister> findReg(uint32_t id);
  void doCB(std::unique_ptr<Proposal> proposal);
  Protocol_t protocolOf(dorv_gscl_V1::ha_gs_request_t request);
  void proposeExpel(dorv_gscl_V1::ha_gs_expel_request_t request);

  ProviderHost &its_Host;
  uint32_t its_GrpLeaderID = 0;
  std::vector<char> its_CState;
  std::vector<char> its_PState;
  const char *its_pData = nullptr;
  int32_t its_DataLen = 0;
  dorv_gscl_V1::ha_gs_vote_value_t its_Vote = dorv_gscl_V1::HA_GS_NULL_VOTE;
  bool its_Implicit = false;
  Protocol_t its_Protocol = NO_PROTOCOL;
  uint32_t its_SenderID = 0;
  uint16_t its_Phase = 0;
  std::vector<MEMBER_INFO> its_ChgMembers;
  std::vector<std::shared_ptr<CBRegister>> its_CurrMembers;
  bool its_Error_type = false;
  bool its_Memchg_type = false;
  uint32_t its_MyID;
  Attr its_Attr;
  std::deque<std::unique_ptr<Proposal>> its_ProposalList;
  uint64_t its_NextSerial = 1;  // under the provider lock
  std::list<std::shared_ptr<CBRegister>> its_RegisterList;
  std::optional<dorv_gscl_V1::ha_gs_expel_request_t> its_pExpelRequest;
  bool its_Error_ToDo = false;
  int32_t its_InProtocol = 0;
  bool its_Disconnected = false;
  bool its_Stopping = false;
  bool its_Joining = false;
  bool its_Joined = false;
  bool its_VoteOwed = false;
  bool its_OnePhase = false;
  bool its_IOError = false;
  bool its_InExec = false;
  bool its_InCB = false;
  std::mutex its_ProviderLock;  // guards every field above
};
