#pragma once
// What the engine's start has done so far, for the work handlers of every kind. Written on
// the engine queue thread only; never cleared.
#include <atomic>

// An engine start has been handled since the daemon began.
extern std::atomic<bool> sStarted;
// The engine file has been loaded once (set at the first start, before it is read).
extern std::atomic<bool> sKARVInitialized;
