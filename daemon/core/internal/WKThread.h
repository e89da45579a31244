#pragma once
// The WQT dispatch thread: runs every response, event and completion callback of the
// daemon's WQT session, for as long as the session dispatches.
#include "platform/base/CRunnable.h"

class RMACSessionV1;

class WKThread : public dorv_base::CRunnable {
 public:
  // Starts the thread over the session, which must outlive it.
  explicit WKThread(RMACSessionV1 *session);
  // Waits for the thread: the session must have stopped dispatching (destroyed) first.
  ~WKThread() override;

 protected:
  void run() override;

 private:
  RMACSessionV1 *session_;
};
