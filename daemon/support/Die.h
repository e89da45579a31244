#pragma once
// The daemon's answer to an inconsistency it cannot recover from: leave the peer group
// when joined, then end abnormally so that the subsystem controller restarts the daemon.

// Why the daemon ends through die; the code is traced.
enum DieCode : int {
  // A stop the daemon chose itself (a master that forced a synchronisation restarts).
  DIE_ON_REQUEST = 0,
  // Memory for a registry value ran out.
  DIE_NO_MEMORY = 1,
  // The peer protocol, the engine queue or the start-up met a state it cannot go on from.
  DIE_INCONSISTENT = 4,
  // Group services refused a request the daemon cannot do without.
  DIE_GROUP_SERVICES = 5,
  // The engine file cannot be opened or read.
  DIE_ENGINE_FILE = 6,
  // The platform's configuration resource manager went away.
  DIE_CONFIG_MANAGER_GONE = 7,
};

// How the daemon ends without die: the status of a daemon that must not be restarted, and
// of one whose joins or subscriptions ran out of retries.
enum ExitStatus : int {
  EXIT_RETRIES_EXHAUSTED = 1,
  EXIT_NO_RESTART = 255,
};

[[noreturn]] void die(int code, unsigned line, const char *file);

// What die does first: the central object installs the leave of the peer group (it leaves
// only when joined). Nothing before it is installed; null removes it.
using DieLeave = void (*)();
void setDieLeave(DieLeave leave);
