/*
 * Gives the group-services controller a thread that blocks in dispatch over and over; the first
 * failed dispatch is traced, handed to the failure handler if there is one, and ends the loop.
 */
#include "daemon/peer/internal/GsWKThread.h"

#include <cerrno>

#include "daemon/support/Die.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/gs/GSController.h"

int errcode = 0;

GsWKThread::GsWKThread(dorv_gscl_V1::GSController *controller, FailureAction onFailure)
    : CRunnable(0, 0, 0, 0), controller_(controller), onFailure_(std::move(onFailure)) {
  start();
}

GsWKThread::~GsWKThread() { join(); }

void GsWKThread::run() {
  for (int pass = 0;; ++pass) {
    traceInfo(2, "GsWKThread::run() calling dispatch... (%d)", pass);
    using namespace dorv_gscl_V1;
    ha_gs_rc_t rc = controller_->dispatch(HA_GS_BLOCKING);
    // errno is copied before the trace call can change it.
    errcode = errno;
    if (rc == HA_GS_OK) continue;
    traceError("GsWKThread::run bad code from ha_gs_dispatch [%s]... errno=%d", ha_gs_rc_name(rc), errcode);
    if (onFailure_) onFailure_(EXIT_NO_RESTART);
    return;
  }
}
