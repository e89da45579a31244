#pragma once
// The daemon's answer to an inconsistency it cannot recover from: leave the peer group
// when joined, then end abnormally so that the subsystem controller restarts the daemon.
// Code 0 is a stop on request; the callers name their other codes.
[[noreturn]] void die(int code, unsigned line, const char *file);
