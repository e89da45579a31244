#pragma once
// The engine's report of a request on a daemon object, as the daemon's request record
// takes it: priority 0 to 3, the daemon's action, and the state (1 the request the engine
// satisfies, 2 added, 4 removed).
#include <cstdint>

// The daemon's request actions the engine's action bits name.
enum : uint32_t { NOTICE_REQUEST_START = 0, NOTICE_REQUEST_STOP = 1, NOTICE_REQUEST_MOVE = 2, NOTICE_REQUEST_LOCK = 4 };

struct RequestNotice {
  uint32_t priority = 0;
  uint32_t action = 0;
  uint32_t flag = 0;
};

RequestNotice requestNotice(unsigned priority, unsigned action, unsigned what);
