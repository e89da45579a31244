#pragma once
// Small helpers of the daemon used beside the central object.
#include <time.h>

// The current wall-clock time of the process clock, in microseconds, as seconds and
// nanoseconds.
void getCurrentTime(timespec *now);
