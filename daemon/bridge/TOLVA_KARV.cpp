// The bridge object: construction, the engine's cluster resource, reinitialisation, the
// trace lines, engine sequences and data-vector work items.
#include "daemon/bridge/TOLVA_KARV.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "daemon/model/ResBase.h"
#include "daemon/support/DaemonGlobals.h"
#include "engine/facade/Zel_KARVE.h"
#include "grindle/stream/ZelStream.h"

// Set by the constructor once the engine object exists, and cleared by the destructor only if it
// still points at the bridge being destroyed.
TOLVA_KARV *TOLVA_KARV::sv_current = nullptr;
TOLVA_KARV *gpKARV = nullptr;

namespace {

// Line::append calls strlen on its argument, which must not be null, so compose passes its texts
// through here first.
const char *orNull(const char *text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// Appends as much of the part as fits and cuts the rest without an error. One byte is kept back
// for the terminator: with a 16-byte text and 10 bytes used, the room is 5, so "abcdefg" adds
// "abcde". The text is terminated after every call, and returning the line allows chained appends.
TOLVA_KARV::Line &TOLVA_KARV::Line::append(const char *part) {
  const std::size_t room = sizeof text - 1 - used;
  const std::size_t length = std::min(std::strlen(part), room);
  std::memcpy(text + used, part, length);
  used += length;
  text[used] = '\0';
  return *this;
}

TOLVA_KARV::Line &TOLVA_KARV::Line::append(long value) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars can't run out of room.
  // It writes no terminator itself; the zero goes where its returned pointer ends, within the last
  // byte held back from it.
  char digits[24];
  *std::to_chars(digits, digits + sizeof digits - 1, value).ptr = '\0';
  return append(digits);
}

// Builds the engine, publishes this bridge in sv_current, then defines the agent and fetches its
// queue. A constructor failure is reported through setRc and the log instead of an exception, so
// the object exists even then. If the engine can't be created, my_karve stays null and checked()
// refuses the later calls that go through it.
TOLVA_KARV::TOLVA_KARV(BridgeHost *tolva) : my_tolva(tolva) {
  log("TOLVA_KARV Constructor called");
  sv_pubs = 0;
  try {
    my_karve = std::make_unique<Zel_KARVE>();
  } catch (...) {
    setRc(RC_OH_NO);
    log("Instantiation of Zel_KARVE class failed!");
    return;
  }
  sv_current = this;
  if (my_karve->defineSoftwareAgent(AGENT_NAME) != 0) {
    setRc(RC_OH_NO);
    log("Creation of TOLVA Agent failed!");
    return;
  }
  // Borrowed from the engine object, not owned here; the destructor therefore only resets
  // my_karve.
  my_queue = &my_karve->agentQueue();
  my_th = zel_createTraceHandler(0, 0, 0, 0);
  log("TOLVA_KARV Constructor finished");
  eventlog("TOLVA KARV Initialized.");
}

// Ends the bridge's marks on daemon objects before the engine itself goes. Roots of configurations
// that aren't committed are released one by one, then each object taken from its_Handles gets the
// inUse(false) that matches the inUse(true) of holdObject.
TOLVA_KARV::~TOLVA_KARV() {
  for (const Configuration &entry : config_chain)
    if (!entry.committed) entry.root->inUse(false);
  config_chain.clear();
  // The engine goes with the bridge: its hold on every object ends.
  for (ResBase *held : its_Handles.takeAll()) held->inUse(false);
  if (my_th != nullptr) zel_deleteTraceHandler(my_th);
  // Another bridge may have replaced this one in the pointer since, and its entry must survive.
  if (sv_current == this) sv_current = nullptr;
  if (gpKARV == this) gpKARV = nullptr;
  my_karve.reset();
}

// Trace lines.

void TOLVA_KARV::writeLine(bool event, const char *line) {
  // Without a host the line goes to standard output, and the difference between event and trace is
  // lost. This is what lets checked() log that the host pointer is missing.
  if (my_tolva == nullptr) {
    std::printf("TOLVA_KARV: %s\n", line);
    return;
  }
  if (event)
    my_tolva->eventlog(line);
  else
    my_tolva->log(line);
}

TOLVA_KARV::Line TOLVA_KARV::compose(const char *text) {
  Line line;
  line.append(orNull(text));
  return line;
}
TOLVA_KARV::Line TOLVA_KARV::compose(const char *text, long value) {
  Line line;
  line.append(orNull(text)).append(": ").append(value);
  return line;
}
TOLVA_KARV::Line TOLVA_KARV::compose(const char *text, const char *text2) {
  Line line;
  line.append(orNull(text)).append(": ").append(orNull(text2));
  return line;
}
TOLVA_KARV::Line TOLVA_KARV::compose(const char *text, ResBase *res) {
  // Handled before getName, so that a null resource still gives a readable line.
  if (res == nullptr) return compose(text, "<NULL RESOURCE>");
  NameText name;
  getName(res, name);
  return compose(text, name.data());
}

// In this whole group narrated() is asked first, so no line is composed and no resource name
// fetched when narration is off. The composed Line is a temporary that lives until the end of the
// full expression, so its text stays valid during writeLine but must not be kept by it.
void TOLVA_KARV::log(const char *text) { if (narrated()) writeLine(false, compose(text).text); }
void TOLVA_KARV::log(const char *text, long value) { if (narrated()) writeLine(false, compose(text, value).text); }
void TOLVA_KARV::log(const char *text, const char *text2) { if (narrated()) writeLine(false, compose(text, text2).text); }
void TOLVA_KARV::log(const char *text, ResBase *res) { if (narrated()) writeLine(false, compose(text, res).text); }
void TOLVA_KARV::eventlog(const char *text) { if (narrated()) writeLine(true, compose(text).text); }
void TOLVA_KARV::eventlog(const char *text, long value) { if (narrated()) writeLine(true, compose(text, value).text); }
void TOLVA_KARV::eventlog(const char *text, const char *text2) { if (narrated()) writeLine(true, compose(text, text2).text); }
void TOLVA_KARV::eventlog(const char *text, ResBase *res) { if (narrated()) writeLine(true, compose(text, res).text); }

// Precondition test for the public calls: both the host and the engine must be there. On false the
// failure is already recorded and logged, so the caller just returns.
bool TOLVA_KARV::checked(const char *label) {
  if (my_tolva == nullptr) {
    setRc(RC_OH_NO);
    log(label, ": TOLVA pointer not set");
    return false;
  }
  if (my_karve == nullptr) {
    setRc(RC_OH_NO);
    log(label, ": MY_KARVE pointer not set");
    return false;
  }
  return true;
}

// Any result but 0 counts as not having the lock, so the caller must then leave without releasing
// it.
bool TOLVA_KARV::obtainLock(int mode, const char *failureLine) {
  const int obtained = my_karve->ObtainLock(mode);
  if (obtained == 0) return true;
  log(failureLine, static_cast<long>(obtained));
  setRc(RC_OH_NO);
  return false;
}

// Releases the engine lock and returns the result of the work done under it. The code is copied
// first because my_rc may belong to another thread as soon as the lock is free. A failed release
// outweighs the work: RC_OK with a release result of 8 comes back as RC_OH_NO.
KARV_RC TOLVA_KARV::releaseWith(const char *failureLine) {
  const KARV_RC result = my_rc;
  return releaseLock(failureLine) ? result : RC_OH_NO;
}

bool TOLVA_KARV::releaseLock(const char *failureLine) {
  const int released = my_karve->ReleaseLock();
  if (released == 0) return true;
  log(failureLine, static_cast<long>(released));
  setRc(RC_OH_NO);
  return false;
}

// The engine's hold on daemon objects.

std::string TOLVA_KARV::holdObject(ResBase *res) {
  // The object is marked in use only on its first entry, and the test has to come before enter(),
  // which would make it true. Repeated holds of one object thus set the mark once, and
  // releaseObject clears it when leave() reports true.
  if (!its_Handles.holds(res)) res->inUse(true);
  return its_Handles.enter(res);
}

void TOLVA_KARV::releaseObject(ResBase *res) {
  if (its_Handles.leave(res)) res->inUse(false);
}

// The cluster resource.

KARV_RC TOLVA_KARV::initializeCluster() {
  my_rc = RC_OK;
  if (!checked("InitializeCluster")) return my_rc;
  log("InitializeCluster called");
  // Returns true when the step must stop the initialisation. A result of 4 passes only where the
  // caller allows it: from Set_Cluster_Name it goes on, from Select_Agent it ends the call with
  // RC_OH_NO.
  auto failed = [this](int result, bool fourAccepted, const char *message) {
    if (result == 0 || (fourAccepted && result == 4)) return false;
    setRc(RC_OH_NO);
    log(message, static_cast<long>(result));
    return true;
  };
  Zel_KARVE &karve = *my_karve;
  // The || chain runs the steps strictly in this order and stops at the first failure, so no
  // resource is created unless the agent was selected and the configuration update begun.
  if (failed(karve.Zel_Ins_Set_Cluster_Name(gMyClusterName), true, "InitializeCluster: Set_Cluster_Name failed") ||
      failed(karve.Zel_Ins_Clear_Agent_Selection(), true,
             "InitializeCluster: Clear_Agent_Selection for TOLVA Agent failed") ||
      failed(karve.Zel_Ins_Select_Agent(AGENT_NAME), false,
             "InitializeCluster: Select_Agent for TOLVA Agent failed") ||
      failed(karve.Zel_Ins_Clear_Resource_Selection(), true, "InitializeCluster: Clear_Resource_Selection failed") ||
      failed(karve.Zel_Ins_Update_Configuration("TOLVA Config", 2), false,
             "InitializeCluster: Update_Configuration failed") ||
      failed(karve.Zel_Ins_Create_Resource("Cluster"), false,
             "InitializeCluster: Unable to create KARV resource for TOLVA Cluster resource"))
    return my_rc;
  ZelResource *cluster = karve.findResource("Cluster");
  if (cluster == nullptr) {
    setRc(RC_OH_NO);
    log("InitializeCluster: Still unable to find KARV resource for TOLVA Cluster resource");
    return my_rc;
  }
  // The cluster entry is given the text of handle 0 rather than one from holdObject, so no daemon
  // object is marked in use for it.
  cluster->setVar("config/pointer", 0, EngineHandles::text(0).c_str());
  cluster->setVarInt("config/token", config_token);
  cluster->setVar("resource/nature", 64, "Cluster resource");
  cluster->setVar("flag/mode", 0, "Initially offline");
  cluster->setVar("flag/session", 1, "Initially out of session");
  cluster->setVar("flag/quorum", 1, "Initially out of quorum");
  cluster->setVar("status/reported", 512, "Online");
  cluster->setVar("reported/unknown", 0, "Known status");
  log("InitializeCluster: Cluster reported state: Online and Known");
  cluster->setVar("status/desired/default", 1, "Cluster Nominal State: Online");
  log("InitializeCluster: Cluster nominal state: Online");
  cluster->setVar("resource/mandatory", 1, "Clusters are always mandatory");
  log("InitializeCluster: Cluster is mandatory");
  cluster->setVar("resource/controllable", 1, "Clusters are never controllable");
  log("InitializeCluster: Cluster is not controllable");
  cluster->setVar("status/binding", 2, "Clusters are always bound");
  const char *observer[] = {"CMObserver"};
  const Zel_String_Array roles{1, observer};
  // The link and the completion come after all variables are set, so the resource is fully
  // described before its configuration is completed.
  if (failed(karve.Zel_Ins_Link_To_Agent(&roles), false, "InitializeCluster: Link_To_Agent failed") ||
      failed(karve.Zel_Ins_Complete_Configuration(), false, "InitializeCluster: Complete_Configuration failed"))
    return my_rc;
  log("InitializeCluster finished");
  eventlog("TOLVA KARV Cluster initialization complete.");
  return my_rc;
}

// Under the engine lock, destroys every configuration in the chain and then has Sync_Config run
// afresh. The lock is released on the failure path too, and the completion event is written only
// if both the synchronisation and the release succeeded.
KARV_RC TOLVA_KARV::reinitialize() {
  my_rc = RC_OK;
  if (!checked("Reinitialize") || !obtainLock(1, "Reinitialize: Unable to obtain KARVE lock - rc")) return my_rc;
  config_sync_needed = true;
  eventlog("TOLVA KARV reinitialization requested.");
  while (!config_chain.empty()) {
    // Copied because pop_front destroys the element. The entry leaves the chain before it is
    // destroyed, and the loop looks at the chain anew each time, so no iterator has to survive
    // destroyConfiguration.
    const Configuration entry = config_chain.front();
    config_chain.pop_front();
    destroyConfiguration(entry);
  }
  // Set again so that Sync_Config finds the request standing, whatever the teardown above did to
  // the flag.
  config_sync_needed = true;
  Sync_Config();
  if (my_rc != RC_OK) {
    // Kept for the log line, since setRc replaces the detailed code with RC_OH_NO.
    const long bad = my_rc;
    setRc(RC_OH_NO);
    log("Reinitialize: Bad RC from Sync_Config: ", bad);
  }
  const KARV_RC result = releaseWith("EndSequence: Unable to release KARVE lock - rc");
  if (result == RC_OK) eventlog("TOLVA KARV reinitialization complete.");
  return result;
}

// Sequences.

KARV_RC TOLVA_KARV::beginSequence() {
  // my_rc is the engine lock holder's: another thread's sequence uses it until this thread
  // has the lock.
  if (!checked("BeginSequence") || !obtainLock(1, "BeginSequence: Unable to obtain KARVE lock - rc")) return my_rc;
  my_rc = RC_OK;
  // Results of 1 to 4 are logged and the sequence goes on; only those above 4 fail. On success the
  // engine lock stays held when this method returns, and endSequence releases it.
  if (const int started = my_karve->Zel_Ins_Start_Workitem(); started != 0) {
    log("BeginSequence: Start_Workitem gave non-zero rc", static_cast<long>(started));
    if (started > 4) return RC_OH_NO;
  }
  log("BeginSequence: Complete");
  eventlog("Start of new sequence...");
  return my_rc;
}

// Closes what beginSequence opened and relies on the lock that call obtained; it takes none
// itself. The configuration is synchronised before the work item ends, and the actions are
// collected while the lock is still held.
KARV_RC TOLVA_KARV::endSequence(std::list<void *> *actions) {
  my_rc = RC_OK;
  if (!checked("EndSequence")) return my_rc;
  Sync_Config();
  if (my_rc != RC_OK) {
    log("EndSequence: Bad RC from Sync_Config", static_cast<long>(my_rc));
    setRc(RC_OH_NO);
    return releaseWith("EndSequence: Unable to release KARVE lock - rc");
  }
  if (const int ended = my_karve->Zel_Ins_End_Workitem(nullptr, nullptr, nullptr); ended != 0) {
    log("EndSequence: End_Workitem gave non-zero rc", static_cast<long>(ended));
    if (ended > 4) {
      setRc(RC_OH_NO);
      return releaseWith("EndSequence: Unable to release KARVE lock - rc");
    }
  }
  getActions(actions);
  // my_rc is the next holder's once the lock is gone.
  const KARV_RC result = my_rc;
  if (!releaseLock("EndSequence: Unable to release KARVE lock - rc")) return RC_OH_NO;
  log("EndSequence: Complete");
  eventlog("...End of sequence.");
  return result;
}

// Data-vector work items.

bool TOLVA_KARV::workitemAcceptable(const void *buffer, uint32_t length, const char *&refusal) {
  // The item needs at least 28 bytes, which also covers the header field read below. The refusal
  // text is set only when false is returned.
  if (buffer == nullptr || length <= 27) {
    refusal = "ExecuteWorkitem: Invalid workitem";
    return false;
  }
  zel_stream *stream = zel_createStreamFromBuffer(const_cast<void *>(buffer), length);
  zel_decByteOrder(stream, 0);
  const uint32_t total = zel_decIntA(stream, 8);
  zel_deleteStream(stream);
  // The item states its own length, which must not exceed what was received: a stated 64 in a
  // buffer of 40 is refused, while 40 in a buffer of 64 passes.
  if (total > length) {
    refusal = "ExecuteWorkitem: Short workitem";
    return false;
  }
  uint32_t sum = 0;
  const auto *bytes = static_cast<const unsigned char *>(buffer);
  // The XOR of all whole words must be 0: words 5, 3 and 6 pass, because 5 ^ 3 is 6 and 6 ^ 6 is
  // 0. The order of bytes within a word doesn't matter for a test against 0, so no conversion is
  // needed. The bound keeps reads inside the buffer, and memcpy allows for a buffer that isn't
  // aligned.
  for (uint32_t at = 0; at + 4 <= length; at += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    sum ^= word;
  }
  if (sum != 0) {
    refusal = "ExecuteWorkitem: Bad crc sum";
    return false;
  }
  return true;
}

// Checks the item before taking the lock, so a malformed one never holds up other threads. RC_NOGO
// means the item was refused or the lock not obtained, and the engine didn't run it; RC_OH_NO
// stands for a missing pointer or a failure later on.
KARV_RC TOLVA_KARV::executeWorkitem(void *buffer, uint32_t length, std::list<void *> *actions, char **reply,
                                    unsigned *replyLength) {
  if (my_tolva == nullptr || my_karve == nullptr) {
    log("ExecuteWorkitme", my_tolva == nullptr ? ": TOLVA pointer not set" : ": MY_KARVE pointer not set");
    return RC_OH_NO;
  }
  const char *refusal = nullptr;
  if (!workitemAcceptable(buffer, length, refusal)) {
    log(refusal);
    return RC_NOGO;
  }
  // Calls the engine directly instead of obtainLock, which would record RC_OH_NO; here my_rc is
  // left alone until the lock is held.
  if (const int obtained = my_karve->ObtainLock(2); obtained != 0) {
    log("ExecuteWorkitem: Unable to obtain KARVE lock - rc", static_cast<long>(obtained));
    return RC_NOGO;
  }
  my_rc = RC_OK;
  const char *releaseLine = "ExecuteWorkitem: Unable to release KARVE lock - rc";
  // Brings the configuration up to date first, so that the engine doesn't run the item against an
  // outdated one.
  Sync_Config();
  if (my_rc != RC_OK) {
    log("EndSequence: Bad RC from Sync_Config", static_cast<long>(my_rc));
    setRc(RC_OH_NO);
    return releaseWith(releaseLine);
  }
  const int executed = my_karve->executeWorkitem(static_cast<char *>(buffer), length, reply, replyLength);
  if (executed != 0) {
    log("ExecuteWorkitem: ExecuteWorkitem gave non-zero rc", static_cast<long>(executed));
    // As in the sequences, 1 to 4 is only logged and the actions are still collected; above 4 they
    // are not, and the lock is released at once.
    if (executed > 4) {
      setRc(RC_OH_NO);
      return releaseWith(releaseLine);
    }
  }
  getActions(actions);
  return releaseWith(releaseLine);
}
