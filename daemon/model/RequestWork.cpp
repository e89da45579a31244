/*
 * Takes over a request list and exposes it through parm.vp.
 */
#include "daemon/model/RequestWork.h"

#include "daemon/model/KarvCalls.h"

RequestWork::RequestWork(ResBase *target, RequestList work) : ResWork(target, MODIFY_REQUEST), its_Work(std::move(work)) {
  parm.vp = &its_Work;
}
