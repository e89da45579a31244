// The central object's engine work on the engine queue thread: the engine's start (the first
// one loads the engine file and defines the cluster), its stop, and the quorum, session and
// publishers told to the engine.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "daemon/core/TOLVA.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/EngineStart.h"
#include "daemon/model/Node.h"
#include "daemon/model/ResWork.h"
#include "daemon/model/Root.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/base/NodePath.h"

namespace {

// For calls whose result is not needed. firstStart() goes to invokeKARV() directly for the engine
// file, because it must act on that result and passes true as the second argument.
KARV_RC invoke(karv_calls_t call, workparm_t a = {}, workparm_t b = {}) {
  KarvArgs args;
  args.a = a;
  args.b = b;
  return gpKARVQ->invokeKARV(call, false, args);
}

}  // namespace

// Marks are changed under a lock and the lock is released before the engine is called, so a long
// engine call does not block other users of the marks.
void TOLVA::doKARVWork(ResWork *work, bool) {
  if (gpKARVQ == nullptr) return;
  switch (work->getReason()) {
    case START_KARV: {
      std::unique_lock<std::mutex> marks(its_StartStopLock);
      // Both marks must be set for a start to be skipped. A stop clears only its_KARVAutomation,
      // so a start after a stop still goes through although its_Started remains true.
      if (its_Started && its_KARVAutomation) return;
      its_Started = true;
      its_KARVAutomation = true;
      its_Stopping = false;
      marks.unlock();
      sStarted = true;
      if (work->parm.b) {
        firstStart();
      } else {
        invoke(START_KARV);
      }
      break;
    }
    case STOP_KARV: {
      std::unique_lock<std::mutex> marks(its_StartStopLock);
      const bool forced = work->parm.b;
      if (!forced && !its_Started) return;
      // An unforced stop that gets this far always calls the engine. A forced one calls it only if
      // the engine was started or is stopping; otherwise just the marks are reset.
      const bool call = !forced || its_Started || its_Stopping;
      if (!forced) its_Stopping = true;
      marks.unlock();
      if (call) invoke(STOP_KARV, karvInt(forced));
      marks.lock();
      // An unforced stop leaves its_Stopping set after the call; a later start or a forced stop
      // clears it.
      if (forced) its_Stopping = false;
      its_KARVAutomation = false;
      break;
    }
    case SET_QUORUM: {
      if (!sStarted) return;
      const ClusterRole::View role = its_Role.snapshot();
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        // Only a change in either flag is told. If quorum stays true while pending quorum goes
        // from false to true, the engine is called; a repeat of the same pair is dropped.
        // Comparing and recording under one lock keeps two reports from mixing.
        if (role.inQuorum == its_ReportedQuorum && role.inPendingQuorum == its_ReportedPendingQuorum) return;
        its_ReportedQuorum = role.inQuorum;
        its_ReportedPendingQuorum = role.inPendingQuorum;
      }
      invoke(SET_QUORUM, karvInt(role.inQuorum), karvInt(role.inPendingQuorum));
      break;
    }
    case SET_SESSION: {
      if (!sStarted) return;
      // Read once, so that the engine and the nodes below are told the same state even if it
      // changes meanwhile.
      const bool inSession = its_InSession;
      bool report;
      {
        std::lock_guard<std::mutex> guard(its_Lock);
        report = inSession != its_ReportedSession;
        its_ReportedSession = inSession;
      }
      if (report) invoke(SET_SESSION, karvInt(inSession));
      // The nodes are notified even when the engine already knew the state. Each is held during
      // its call, and one that cannot be held is skipped.
      for (ResBase *node : snapshot(LISTNODE)) {
        if (!node->holdForWalk()) continue;
        static_cast<Node *>(node)->notifyResources(inSession ? SESSION_GAINED : SESSION_FAILURE);
        node->decRef(false);
      }
      break;
    }
    case SET_PUBLISHER: {
      // The item owns its copy of the text.
      char *publishers = static_cast<char *>(work->parm.vp);
      if (sStarted && publishers != nullptr) invoke(SET_PUBLISHER, karvPtr(publishers));
      std::free(publishers);
      break;
    }
    default: break;
  }
}

// The order matters: the engine file must run before the cluster is defined and started, then come
// the current states, and the members start last.
void TOLVA::firstStart() {
  sKARVInitialized = true;
  char *deck = nullptr;
  size_t length = 0;
  getLogicDeck(deck, length);
  KarvArgs program;
  program.a = karvPtr(deck);
  program.b = karvInt(static_cast<int64_t>(length));
  const KARV_RC rc = gpKARVQ->invokeKARV(EXECUTE_WORK_ITEM, true, program);
  std::free(deck);
  // Run or not, trees need not wait for it any longer.
  setLogicDeckLoaded();
  // Clearing the marks lets a later start request past the check in doKARVWork().
  if (rc != RC_OK) {
    {
      std::lock_guard<std::mutex> marks(its_StartStopLock);
      its_Started = false;
      its_KARVAutomation = false;
    }
    gpKARVQ->setStarted(false);
    traceError("TOLVA::firstStart the engine file %s did not run (result %d): the daemon does not automate",
               getLogicDeck().c_str(), rc);
    return;
  }
  gpKARVQ->setStarted(true);
  invoke(INITIALIZE_CLUSTER);
  invoke(START_KARV);
  const ClusterRole::View role = its_Role.snapshot();
  {
    // Records what is about to be told, so that later work items compare against it and do not
    // repeat it.
    std::lock_guard<std::mutex> guard(its_Lock);
    its_ReportedQuorum = role.inQuorum;
    its_ReportedPendingQuorum = role.inPendingQuorum;
    its_ReportedSession = its_InSession;
  }
  invoke(SET_QUORUM, karvInt(role.inQuorum), karvInt(role.inPendingQuorum));
  invoke(SET_SESSION, karvInt(its_InSession.load()));
  std::string publishers = getEnablePublishers();
  if (publishers.empty()) publishers = "WQT";
  invoke(SET_PUBLISHER, karvPtr(publishers.c_str()));
  // This work item lives on the stack and is handed over by direct call, so members must not keep
  // the pointer after their call returns.
  ResWork start(this, START_KARV);
  startMembers(&start);
  // Set last, so readiness is not shown before the engine has its state and the members have been
  // started.
  its_Role.setEngineReady(true);
}

// Nodes are started before the root list, each from a snapshot and under a hold.
void TOLVA::startMembers(ResWork *start) {
  for (Lists list : {LISTNODE, LISTROOT}) {
    for (ResBase *member : snapshot(list)) {
      if (!member->holdForWalk()) continue;
      member->doKARVWork(start, true);
      member->decRef(false);
    }
  }
}

// The caller frees the buffer with free(). The file is opened at its end, so the first position
// read is its length, and the read then starts from the beginning.
void TOLVA::getLogicDeck(char *&buffer, size_t &length) {
  buffer = nullptr;
  length = 0;
  const std::string path = dorv_base::node_path(getLogicDeck());
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  bool good = file.is_open();
  if (good) {
    length = static_cast<size_t>(file.tellg());
    // An empty file still asks for one byte, so a null result can only mean that memory ran out.
    buffer = static_cast<char *>(std::malloc(length == 0 ? 1 : length));
    if (buffer == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
    file.seekg(0);
    file.read(buffer, static_cast<std::streamsize>(length));
    good = file.good();
  }
  if (good) return;
  traceError("TOLVA::getLogicDeck the engine file %s cannot be read", path.c_str());
  die(DIE_ENGINE_FILE, __LINE__, __FILE__);
}
