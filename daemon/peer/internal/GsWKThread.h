#pragma once
// A group-services dispatch thread: hands the controller's notifications to the provider
// and subscriber callbacks. A failed dispatch means group services cannot be used: the
// thread ends and its failure action gets EXIT_NO_RESTART.
#include <functional>

#include "platform/base/CRunnable.h"

namespace dorv_gscl_V1 {
class GSController;
}

class GsWKThread : public dorv_base::CRunnable {
 public:
  // Called with the status when dispatching failed.
  using FailureAction = std::function<void(int status)>;

  GsWKThread(dorv_gscl_V1::GSController *controller, FailureAction onFailure);
  // Waits for the thread: dispatching must have ended (the controller was closed) first.
  ~GsWKThread() override;

 protected:
  void run() override;

 private:
  dorv_gscl_V1::GSController *controller_;
  FailureAction onFailure_;
};

// The errno of the last failed group-services dispatch.
extern int errcode;
