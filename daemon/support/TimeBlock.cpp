/*
 * Takes due times from Zel_Synchronize, the clock the worker waits on.
 */
#include "daemon/support/TimeBlock.h"

#include "daemon/support/Zel_Synchronize.h"

TimeBlock::TimeBlock(int seconds) { setTime(seconds); }

void TimeBlock::setTime(int seconds) { waitTime = Zel_Synchronize::deadlineAfter(seconds); }
