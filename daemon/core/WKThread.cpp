/*
 * Gives a session's dispatchAndStay() its own thread from construction on.
 */
#include "daemon/core/internal/WKThread.h"

#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/RMACSessionV1.h"

WKThread::WKThread(RMACSessionV1 *session) : CRunnable(0, 0, 0, 0), session_(session) { start(); }

// The session must outlive this join, since run() uses it until then.
WKThread::~WKThread() { join(); }

void WKThread::run() {
  int rc = session_->dispatchAndStay();
  traceInfo(1, "WKThread::run() session dispatch ended rc = %d", rc);
}
