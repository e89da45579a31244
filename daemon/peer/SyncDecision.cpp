/*
 * Turns configuration versions and join state into a vote and a set of protocol flags. Rows 1 to 6
 * apply when neither state value is in configuration, rows 7 to 9 otherwise. The flags are both
 * input and output: a row that does not set one leaves the value it came with, and
 * attachedMessageKind later picks the message from the result.
 */
#include "daemon/peer/SyncDecision.h"

namespace {
void receive(SyncFlags &f) {
  f.rcvConfig = true;
  f.sendConfig = false;
}
void send(SyncFlags &f) {
  f.sendConfig = true;
  f.rcvConfig = false;
}
}  // namespace

SyncOutcome testCVN(const SyncInput &in, SyncFlags &f) {
  SyncOutcome out;
  if (!in.Cin && !in.Pin) {
    if (in.M && in.I) {
      out.row = 1;
      out.stateO = true;
      if (in.H == in.O) {
        out.approve = true;
      } else {
        send(f);
        f.synchConfig = true;
        out.attach = true;
      }
    } else if (in.P != 0) {
      // Equal versions change no flag and leave the outcome at a plain continue.
      out.row = 2;
      if (in.P > in.O) {
        receive(f);
      } else if (in.P < in.O) {
        send(f);
        out.stateO = true;
      }
    } else if (!in.firstPhase) {
      // Decides from the flags as they came in: a sender attaches, a node doing neither approves,
      // and a receiver just continues.
      out.row = 3;
      if (f.sendConfig) out.attach = true;
      if (!f.rcvConfig && !f.sendConfig) out.approve = true;
    } else if (in.C == in.O) {
      out.row = 4;
      out.approve = true;
    } else if (in.C == 0) {
      out.row = 5;
      out.stateO = true;
      out.approve = in.nMem == 0 && in.nChg == 1;
    } else {
      // With C=5, O=3 and one member changing, this node receives, requests and attaches; with C=3
      // and O=5 it sends and attaches.
      out.row = 6;
      if (in.C > in.O) {
        receive(f);
        if (in.nChg == 1) {
          f.reqConfig = true;
          out.attach = true;
        }
      } else {
        send(f);
        out.stateO = true;
        out.attach = in.nChg == 1;
      }
    }
    return out;
  }
  if (in.J) {
    out.row = 7;
    f.rcvConfig = f.sendConfig = false;
    if (in.M && in.H != in.O) {
      f.sendConfig = true;
      out.attach = true;
    } else {
      out.approve = true;
    }
  } else if (in.C == in.O) {
    out.row = 8;
    f.rcvConfig = f.sendConfig = false;
    out.approve = true;
  } else {
    out.row = 9;
    receive(f);
    f.reqConfig = true;
    // When this node's version is the higher one, a master attaches SYNCHCONFIG_MSGID and other
    // nodes REQCONFIG_MSGID.
    if (in.O > in.C) f.synchConfig = true;
    out.attach = true;
  }
  return out;
}

MSGID attachedMessageKind(const SyncFlags &flags, bool master) {
  MSGID kind = NO_MSGID;
  if (flags.reqConfig) kind = REQCONFIG_MSGID;
  if (flags.synchConfig && master) kind = SYNCHCONFIG_MSGID;
  if (flags.sendConfig) kind = SENDCONFIG_MSGID;
  return kind;
}
