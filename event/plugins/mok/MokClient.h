#pragma once
// The event-integration client as this library reaches it: by weak references, so that the
// library also loads into a process without the client (the daemon), where every one of
// these is null. Callers test for the functions they need before the first call.
#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Runtime.h"

#pragma weak mok_agent_init
#pragma weak mok_agent_getenv
#pragma weak mok_create_handle_c
#pragma weak mok_put_event
#pragma weak mok_flushing_cache
#pragma weak mok_destroy_handle
#pragma weak mok_errno
#pragma weak ed_sleep

// Whether this process carries the client.
inline bool mokClientPresent() {
  return mok_agent_init != nullptr && mok_agent_getenv != nullptr && mok_create_handle_c != nullptr &&
         mok_put_event != nullptr && mok_flushing_cache != nullptr && mok_destroy_handle != nullptr &&
         &mok_errno != nullptr && ed_sleep != nullptr;
}
