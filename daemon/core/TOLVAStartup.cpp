// The start-up of the central object on the init thread.
#include "daemon/core/OmbrelTrace.h"
#include "daemon/core/StatusText.h"
#include "daemon/core/TOLVA.h"

void TOLVA::initConfig() {
  traceInfo(1, "TOLVA::initConfig() node number = %u", getMyNodeNum());
  postStatus();
}
