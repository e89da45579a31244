#pragma once
// The harness moved to daemon/peer/testing/, where benchmarks may use it too.
#include "daemon/peer/testing/PeerDaemon.h"
