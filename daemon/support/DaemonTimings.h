#pragma once
// The daemon's timings in one table: how long it waits for an answer or a state, how often
// it tries again and how long it pauses between tries, and the periods at which its
// threads look again. Each value is the daemon's own; only tests change the table, before
// the objects that read it run.
#include <chrono>

struct DaemonTimings {
  using seconds = std::chrono::seconds;
  using milliseconds = std::chrono::milliseconds;

  // ---- The peer protocol ----
  // The master waits this long after the group's membership last changed before it starts
  // the configuration (unless every defined node is there).
  seconds settleDown{20};
  // Failed joins are retried this often, each after the pause; then the daemon ends
  // (EXIT_RETRIES_EXHAUSTED).
  int joinRetries = 5;
  seconds joinRetryPause{20};
  // A proposal that collided with another member's is submitted again after this pause.
  seconds proposalRetryPause{2};
  // The time limit of every protocol of the peer group, the expels included.
  seconds protocolTimeLimit{180};
  // Group services ping the daemon at this interval and count it unresponsive when it has
  // not answered within the limit.
  seconds pingInterval{300};
  seconds pingResponseLimit{180};
  // The host membership is subscribed this often, each failure followed by the pause;
  // then the daemon ends (EXIT_RETRIES_EXHAUSTED).
  int subscribeTries = 5;
  seconds subscribeRetryPause{5};
  // A configuration replacement without a definition for this long aborts.
  seconds replaceConfig{90};

  // ---- The start-up's reading of the cluster ----
  // The waits for the node class's quorum type, the first node events, the peer domain's
  // quorum state, the answers about a member class and the validation of handles.
  seconds quorumTypeWait{30};
  seconds nodesWait{60};
  seconds quorumWait{30};
  seconds classQueryWait{30};
  seconds handleValidationWait{30};
  // The answers of an event registration batch and its callbacks' first calls.
  seconds registrationWait{30};
  // The node count is asked again after this pause until it is answered.
  seconds nodeCountRetry{5};
  // The configuration-manager timer: every node of the domain should be reported by then.
  seconds configManager{60};

  // ---- The daemon's threads ----
  // The worker examines due timers once it has been idle this long.
  seconds workerIdle{2};
  // The start waits for the worker thread to run, checking at this period.
  milliseconds workerStartPoll{100};
  // Before a tree is defined the engine queue looks for the engine file this often, with
  // the pause between looks.
  int engineFileChecks = 11;
  seconds engineFilePause{2};
  // The master's engine start waits for the engine queue thread, checking at this period.
  seconds engineQueueStartPoll{1};
  // A stop of the publisher waits for its loop to start at most this often, at this period.
  int publisherStartChecks = 500;
  milliseconds publisherStartPoll{10};
};

// The table in force (a copy).
DaemonTimings daemonTimings();
// Tests: puts a table in force (DaemonTimings{} restores the daemon's own).
void setDaemonTimings(const DaemonTimings &timings);
