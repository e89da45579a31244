#pragma once
// Callback bases of the WQT client. Programs derive from the kind that matches their
// request and override only the destructor and handleCallback; handleCallback runs on the
// session's dispatch thread (or, for a blocking submitRequest, on the calling thread) and
// gets a response object of the platform that lives for the call only.
//
// Event callbacks receive every event of their registration until it is unregistered; the
// session never deletes a callback. After the answer of an unregistration has been
// delivered, no call of that registration's callback is running or follows, so the
// callback may then be deleted.
#include "platform/wqt/RMACResponses.h"

class RMACCommandGroupV1;
namespace dorv_wqt {
class SessionCore;
}

class RMACCallbackBaseV1 {
 public:
  virtual ~RMACCallbackBaseV1();
  virtual int handleCallback(RMACResponseBaseV1 *response);
};

// Answers of online, offline and reset requests (an RMACOnlineResponseV1, ... whose
// getResponse is an mc_rsrc_hndl_rsp_t).
class RMACOnlineCallbackV1 : public RMACCallbackBaseV1 {};
class RMACOfflineCallbackV1 : public RMACCallbackBaseV1 {};
class RMACResetCallbackV1 : public RMACCallbackBaseV1 {};
// Events (an RMACEventResponseV1: getEvent).
class RMACEventCallbackV1 : public RMACCallbackBaseV1 {};
// Class action answers (an RMACClassActionResponseV1: getClassAction).
class RMACClassActionCallbackV1 : public RMACCallbackBaseV1 {};

// The completion callback of a command group. Ownership rules (they hold for late answers
// too):
// - When a group is sent with a completion callback, its answers are kept until every
//   request has answered; then handleCallback runs on the dispatch thread, and the
//   answers reach their response and callback objects only through
//   RMACCommandGroupV1::processResponse, which handleCallback calls. The platform stores
//   the group in the callback at the send (getCommandGroup).
// - A plain RMACCompletionCallbackV1 (not a subclass) belongs to the platform from the
//   send: its handleCallback processes the group, and afterwards the platform deletes the
//   callback and, unless its maker deleted it already, the group.
// - A completion callback of a subclass is never deleted by the platform (it may delete
//   itself in handleCallback); its group belongs to its maker, and the callback must live
//   until it has run or its group has been deleted.
// - Deleting a sent group detaches it: answers that arrive later are dropped and its
//   completion callback is not called (a plain one is then deleted by the platform).
// - A group deleted while its own answers are being processed is freed only after that
//   processing returns: on the dispatch thread the processing stops before the next
//   answer; on another thread the delete waits until the processing has returned.
// - When the session ends before a sent group has completed, its completion callback is not
//   called: a plain one is deleted with its group by the platform, a subclass's
//   sessionEnded runs instead (on the thread that deletes the session, after dispatching
//   stopped), so that a callback that owns itself can free itself there.
class RMACCompletionCallbackV1 : public RMACCallbackBaseV1 {
 public:
  // Processes the group's answers (response is null).
  int handleCallback(RMACResponseBaseV1 *response) override;
  // The group will not complete: its session ended. None of its answers is processed.
  virtual void sessionEnded() {}
  RMACCommandGroupV1 *getCommandGroup() const { return group_; }

 private:
  friend class dorv_wqt::SessionCore;
  RMACCommandGroupV1 *group_ = nullptr;
};
