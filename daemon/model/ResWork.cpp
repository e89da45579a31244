#include "daemon/model/ResWork.h"

#include "daemon/model/ResBase.h"

ResWork::ResWork(ResBase *target, int workReason) : pCallback(target), reason(workReason) { parm3.b = false; }

void ResWork::doWork() {
  pCallback->doWork(this);
  decRef(false);
  delete this;
}

void ResWork::decRef(bool locked) { pCallback->decRef(locked); }

void ResWork::upRef(bool locked) { pCallback->upRef(locked, false); }

void ResWork::doKARVWork() { pCallback->doKARVWork(this, false); }
