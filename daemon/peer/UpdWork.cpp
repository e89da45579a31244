/*
 * Runs the callback on the worker, then frees the block.
 */
#include "daemon/peer/UpdWork.h"

void UpdWork::doWork() {
  if (pCallback) pCallback->doUpd(reason);
  delete this;
}
