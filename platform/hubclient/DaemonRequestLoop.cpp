/*
 * Turns notifications from the hub into handler calls, one after another on the thread that called
 * run. For requests that expect an answer, serve records the request id in current_, inform tags
 * its text with that id, and finish clears it and reports the end. The mutex around current_ lets
 * other threads add text while a handler runs.
 */
#include "platform/hubclient/DaemonRequestLoop.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {

// Skips destructors and atexit handlers, so buffered output is not flushed.
void DaemonRequestHandler::stopForce() { std::_Exit(0); }

void DaemonRequestLoop::run(DaemonRequestHandler &handler) {
  hub_.request(CHANNEL_SUBSYSTEM, SUBSYSTEM_READY, "");
  while (auto frame = hub_.nextNotification(CHANNEL_SUBSYSTEM, std::nullopt)) {
    // The try sits inside the loop so that one bad request does not end it; exceptions other than
    // HubError still leave run.
    try {
      serve(handler, *frame);
    } catch (const HubError &) {
      // An undecodable request is skipped; a lost connection ends the loop below.
    }
  }
}

void DaemonRequestLoop::serve(DaemonRequestHandler &handler, const Frame &frame) {
  WireReader r(frame.body);
  switch (frame.type) {
    // Stop requests carry no id, so nothing is recorded or finished for them.
    case SUBSYSTEM_STOP_NORMAL:
      handler.stopNormal();
      break;
    case SUBSYSTEM_STOP_FORCE:
      handler.stopForce();
      break;
    case SUBSYSTEM_STATUS: {
      uint32_t id = r.u32();
      {
        std::lock_guard<std::mutex> lock(currentMutex_);
        // Must be set before the handler runs, because inform refuses text while the id is 0.
        current_ = id;
      }
      inform(handler.getStatus());
      finish(id);
      break;
    }
    case SUBSYSTEM_OTHER: {
      uint32_t id = r.u32();
      // Numbers travel unsigned and get their sign back here: 0xFFFF becomes -1.
      auto code = static_cast<int16_t>(r.u16());
      auto arg1 = static_cast<int16_t>(r.u16());
      auto arg2 = static_cast<int16_t>(r.u16());
      std::string text = r.str();
      {
        std::lock_guard<std::mutex> lock(currentMutex_);
        current_ = id;
      }
      // The handler's return value is dropped; the requester gets only what inform sent.
      handler.otherRequest(code, arg1, arg2, text.c_str(), static_cast<int>(text.size()));
      finish(id);
      break;
    }
    default:
      break;
  }
}

void DaemonRequestLoop::finish(uint32_t id) {
  {
    std::lock_guard<std::mutex> lock(currentMutex_);
    // Cleared before DONE goes out, so a late inform from another thread returns false instead of
    // adding text to a finished answer.
    current_ = 0;
  }
  try {
    hub_.notify(CHANNEL_SUBSYSTEM, SUBSYSTEM_DONE, WireWriter().u32(id).take());
  } catch (const HubError &) {
    // The hub is gone; the loop ends when the reader sees it.
  }
}

bool DaemonRequestLoop::inform(std::string_view text) {
  // Held until the last piece is sent: texts from two threads do not mix, and finish waits for
  // them.
  std::lock_guard<std::mutex> lock(currentMutex_);
  if (current_ == 0) return false;
  try {
    while (!text.empty()) {
      // 5000 bytes go out as 2048, 2048 and 904; empty text sends nothing and still returns true.
      std::string_view piece = text.substr(0, MAX_INFORM_PIECE);
      text.remove_prefix(piece.size());
      hub_.notify(CHANNEL_SUBSYSTEM, SUBSYSTEM_PIECE, WireWriter().u32(current_).str(piece).take());
    }
  } catch (const HubError &) {
    return false;
  }
  return true;
}

bool DaemonRequestLoop::informPrintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it works on a copy.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    va_end(args);
    return false;
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return inform(text);
}

}  // namespace dorv_hub
