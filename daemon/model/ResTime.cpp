#include "daemon/model/ResTime.h"

#include "daemon/model/ResBase.h"

ResTime::ResTime(int seconds, ResBase *target) : TimeBlock(seconds), pCallback(target) {}

void ResTime::doTime() { pCallback->doTime(this); }

void ResTime::decRef(bool locked) { pCallback->decRef(locked); }

void ResTime::upRef(bool locked) { pCallback->upRef(locked, false); }
