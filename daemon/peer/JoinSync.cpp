/*
 * Implements the transitions of the synchronisation state that touch several fields, keeping the
 * send and receive flags in step with each other.
 */
#include "daemon/peer/JoinSync.h"

void JoinSync::begin() {
  flags_ = SyncFlags{};
  failed_ = configReceived_ = complete_ = sentError_ = errorReceived_ = requestReceived_ = false;
  message_.reset();
}

void JoinSync::sawVersion(CVN_t cvn) {
  // The value only rises: with 12 held, 0 and 9 leave it at 12.
  if (cvn != 0 && cvn > highCVN_) highCVN_ = cvn;
}

void JoinSync::messageBegins(bool mine) {
  flags_.rcvConfig = !mine;
  flags_.sendConfig = mine;
}

void JoinSync::forcedToReceive() {
  flags_.synchConfig = flags_.rcvConfig = true;
  flags_.sendConfig = false;
}

void JoinSync::configSegment(bool last, bool unassembled) {
  // Each segment overwrites this, so the latest one decides.
  complete_ = last;
  if (configReceived_) return;
  configReceived_ = true;
  if (unassembled) flags_.sendConfig = false;
}

void JoinSync::errorSegment(bool fromMe) {
  errorReceived_ = true;
  if (fromMe) sentError_ = true;
}

void JoinSync::requestSegment(bool last) {
  complete_ = last;
  requestReceived_ = true;
}
