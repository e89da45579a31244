#pragma once
// The engine work of a change of requests (MODIFY_REQUEST): the work copies of the changed
// requests with their change bits. The item owns the list (parm.vp points at it) and frees
// it with itself, whether the engine ran it or the queue was off.
#include "daemon/model/Request.h"
#include "daemon/model/ResWork.h"

class RequestWork : public ResWork {
 public:
  RequestWork(ResBase *target, RequestList work);
  ~RequestWork() override = default;

  RequestList &workList() { return its_Work; }

 private:
  RequestList its_Work;
};
