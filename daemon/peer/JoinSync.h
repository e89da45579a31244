#pragma once
// The synchronisation state of the protocol in flight: a join, or a message protocol that
// carries a configuration, its deltas, a request, a migration or an installed version.
// It says what this node decided to send and to receive (the flags the decision table
// of SyncDecision.h reads and changes), which messages came and whether they are complete,
// whether applying a configuration failed here, whether a failure was reported, and holds
// the received message until the protocol's end.
//
// Inputs are the named transitions below, in the order the protocol's notifications bring
// them. Guarantees: a first phase forgets what an earlier protocol left (but for the
// highest version seen, a pending migration or installed-version message, which end with
// their own protocol); a configuration counts as received from its first segment and as
// complete with its last; this node reports its own failure to apply once, and not when
// its report is already among the messages. The callbacks of the group run one after
// another, so the state needs no lock.
#include <cstdint>
#include <memory>
#include <string>

#include "daemon/peer/Message.h"
#include "daemon/peer/SyncDecision.h"

class JoinSync {
 public:
  // ---- The protocol's first phase ----
  // Forgets the flags, the messages seen, the failures and the held message.
  void begin();
  // A join starts from this node's own version; a state value raises the highest seen.
  void startFrom(CVN_t ourCVN) { highCVN_ = ourCVN; }
  void sawVersion(CVN_t cvn);
  // A message protocol: the sender sends its message, the others receive it.
  void messageBegins(bool mine);

  // ---- Segments of the message kinds ----
  // Another member forces a synchronisation and this node's version is behind: it
  // receives the configuration and sends none.
  void forcedToReceive();
  // The master sends its configuration.
  void sendsConfig() { flags_.sendConfig = true; }
  // A segment of a configuration or of deltas; `last` when it is the message's last. The
  // first one stops this node's own send when it starts an unassembled message.
  void configSegment(bool last, bool unassembled);
  // A member reported a failure to apply (this node when `fromMe`).
  void errorSegment(bool fromMe);
  // A segment of a request message.
  void requestSegment(bool last);
  // The proposed state value of an approval says whether a request was approved.
  void requestState(bool approved) { requestReceived_ = approved; }

  // ---- This node's outcome ----
  // Applying the received configuration or deltas succeeded or failed.
  void applied(bool ok) { failed_ = !ok; }
  // Whether this node must report its failure itself (it has not yet).
  bool mustReportFailure() const { return failed_ && !sentError_; }
  void keepMessage(std::unique_ptr<Message> message) { message_ = std::move(message); }
  Message *message() const { return message_.get(); }
  void dropMessage() { message_.reset(); }
  // The request was handled (or refused).
  void requestHandled() { requestReceived_ = false; }

  // ---- Migration and installed-version messages (until their protocol ends) ----
  void migrationProposed(uint32_t avn) {
    migrationPending_ = true;
    proposedAVN_ = avn;
  }
  void migrationEnded() { migrationPending_ = false; }
  bool migrationPending() const { return migrationPending_; }
  uint32_t proposedAVN() const { return proposedAVN_; }
  void ivnSent() { ivnPending_ = true; }
  void ivnEnded() { ivnPending_ = false; }
  bool ivnPending() const { return ivnPending_; }

  // ---- What the protocol reads ----
  SyncFlags &flags() { return flags_; }
  const SyncFlags &flags() const { return flags_; }
  CVN_t highCVN() const { return highCVN_; }
  bool configReceived() const { return configReceived_; }
  bool segmentsComplete() const { return complete_; }
  bool errorReceived() const { return errorReceived_; }
  bool failed() const { return failed_; }
  bool requestReceived() const { return requestReceived_; }
  // The text of the last failure to apply.
  std::string &errorText() { return errorText_; }

 private:
  SyncFlags flags_;
  CVN_t highCVN_ = 0;
  bool configReceived_ = false;
  bool complete_ = false;
  bool failed_ = false;
  bool errorReceived_ = false;
  bool sentError_ = false;
  bool requestReceived_ = false;
  bool migrationPending_ = false;
  bool ivnPending_ = false;
  uint32_t proposedAVN_ = 0;
  std::unique_ptr<Message> message_;
  std::string errorText_;
};
