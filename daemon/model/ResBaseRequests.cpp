// A model object's requests in effect: applying the replicated messages on every node,
// the engine's reports, the replication of one request, and the submission handshake that
// waits for this node to apply its own message.
#include <cstring>

#include "daemon/model/EngineQueue.h"
#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RequestMessage.h"
#include "daemon/model/RequestWork.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelTrace.h"

namespace {
// The change mark of the requests for the engine.
constexpr long REQUESTS_CHANGED = 0x40;

bool isStartOrStop(uint32_t action) { return action == REQUEST_START || action == REQUEST_STOP; }

// Whether a removal `removal` withdraws a stored request of action `stored`.
bool withdraws(uint32_t removal, uint32_t stored) {
  switch (removal) {
    case REQUEST_CANCEL: return isStartOrStop(stored);
    case REQUEST_UNLOCK: return stored == REQUEST_LOCK;
    default: return stored == REQUEST_MOVE;
  }
}

bool sameSource(const request &stored, const std::string &source) {
  return stored.source != nullptr && source == stored.source;
}

std::unique_ptr<request> workCopy(const request &from, uint32_t bits) {
  auto copy = std::make_unique<request>(from);
  copy->flag |= bits;
  return copy;
}

// The message that replicates `req` with `action`, with or without its node ids.
RequestMessage messageOf(const zv_resource_handle_t &handle, const request &req, uint32_t action, bool withNodes) {
  RequestMessage m;
  m.handle = handle;
  m.priority = req.priority;
  m.action = action;
  if (req.token != nullptr) m.token = *req.token;
  m.source = req.source != nullptr ? req.source : "";
  if (withNodes)
    for (Node *node : req.nodes) m.nodeIds.push_back(node->getNodeID());
  m.userID = req.userID != nullptr ? req.userID : "";
  m.comments = req.comments != nullptr ? req.comments : "";
  return m;
}
}  // namespace

bool ResBase::userFieldsEnabled() { return its_Host != nullptr && its_Host->codeEnabled(REQUEST_USER_FIELDS_CODE); }

void ResBase::modifyRequest(const char *p, unsigned len, bool rg) {
  RequestMessage m;
  const bool readable = readRequestBody(p, len, userFieldsEnabled(), m);
  if (!readable) traceInfo(1, "ResBase::modifyRequest refused a request body of %u bytes", len);
  const bool master = its_Host != nullptr && its_Host->isMaster();
  std::unique_lock<std::mutex> held(its_ReqLock);
  if (readable && !(master && m.scheduled)) applyRequestMessage(m, rg, master);
  if (master) settleSubmission(p, len, readable);
}

void ResBase::applyRequestMessage(const RequestMessage &m, bool rg, bool master) {
  RequestList work;
  if (m.action == REQUEST_CANCEL || m.action == REQUEST_UNLOCK || m.action == REQUEST_REMOVE_MOVE) {
    for (auto it = itsRequests.begin(); it != itsRequests.end();) {
      if (!sameSource(**it, m.source) || !withdraws(m.action, (*it)->action)) {
        ++it;
        continue;
      }
      if (master && m.action != REQUEST_REMOVE_MOVE)
        work.push_back(workCopy(**it, REQUEST_FLAG_NEW | REQUEST_FLAG_REPLACED | REQUEST_FLAG_CANCELLED));
      it = itsRequests.erase(it);
    }
  } else {
    auto added = std::make_unique<request>(m.action, m.source.c_str(), false);
    added->priority = m.priority;
    added->token = new token_t(m.token);
    added->userID = copyText(m.userID.c_str(), "ResBase::modifyRequest");
    added->comments = copyText(m.comments.c_str(), "ResBase::modifyRequest");
    if (m.action == REQUEST_MOVE && rg) {
      added->setNodeIds(m.nodeIds);
      if (its_Host != nullptr)
        for (uint64_t id : m.nodeIds) {
          const unsigned long long wanted = id;
          if (Node *node = its_Host->directory().findNodeByID(&wanted)) added->addNode(node);
        }
    }
    bool replaced = false;
    for (auto it = itsRequests.begin(); it != itsRequests.end();) {
      const uint32_t stored = (*it)->action;
      if (!sameSource(**it, m.source)) {
        ++it;
      } else if ((stored == REQUEST_LOCK && m.action == REQUEST_LOCK) ||
                 (stored == REQUEST_MOVE && m.action == REQUEST_MOVE)) {
        return;  // a duplicate changes nothing
      } else if (isStartOrStop(stored) && isStartOrStop(m.action)) {
        if (master) work.push_back(workCopy(*added, REQUEST_FLAG_NEW | REQUEST_FLAG_REPLACED));
        replaced = true;
        it = itsRequests.erase(it);
      } else {
        ++it;
      }
    }
    if (master && !replaced) work.push_back(workCopy(*added, REQUEST_FLAG_NEW));
    itsRequests.push_back(std::move(added));
  }
  if (!master || work.empty()) return;
  setModified(REQUESTS_CHANGED);
  if (EngineQueue *queue = engineQueue()) queue->enqueue(new RequestWork(this, std::move(work)), false);
}

void ResBase::settleSubmission(const char *p, size_t len, bool applied) {
  Submission *waiting = its_Submission;
  if (waiting == nullptr || waiting->outcome != Submission::PENDING) return;
  if (p == nullptr || waiting->body.size() != len || std::memcmp(waiting->body.data(), p, len) != 0) return;
  waiting->outcome = applied ? Submission::APPLIED : Submission::FAILED;
  its_ReqCV.notifyAll();
}

void ResBase::requestNotApplied(const char *p, size_t len) {
  std::lock_guard<std::mutex> guard(its_ReqLock);
  settleSubmission(p, len, false);
}

bool ResBase::awaitTurn(std::unique_lock<std::mutex> &held) {
  const auto deadline = its_ReqCV.clock().monotonic() + REQUEST_APPLY_TIMEOUT;
  return its_ReqCV.waitUntil(held, deadline, [this] { return its_Submission == nullptr; });
}

bool ResBase::replicateRequest(std::unique_lock<std::mutex> &held, std::vector<char> body) {
  Submission mine;
  mine.body = body;
  if (its_Host == nullptr) return false;
  its_Submission = &mine;
  if (!its_Host->sendRequestMessage(std::move(body))) {
    its_Submission = nullptr;
    its_ReqCV.notifyAll();
    return false;
  }
  const auto deadline = its_ReqCV.clock().monotonic() + REQUEST_APPLY_TIMEOUT;
  its_ReqCV.waitUntil(held, deadline, [&mine] { return mine.outcome != Submission::PENDING; });
  its_Submission = nullptr;
  its_ReqCV.notifyAll();  // the next submission's turn
  if (mine.outcome != Submission::APPLIED)
    traceInfo(1, "ResBase::replicateRequest the request message was %s", mine.outcome == Submission::FAILED
                                                                                ? "not applied"
                                                                                : "not applied in time");
  return mine.outcome == Submission::APPLIED;
}

bool ResBase::sendOneRequest(const request &req, bool _schedule) {
  std::unique_lock<std::mutex> held(its_ReqLock);
  if (!awaitTurn(held)) return false;
  RequestMessage m = messageOf(rsrcHndl, req, req.action, true);
  m.scheduled = _schedule;
  const bool user = userFieldsEnabled();
  return replicateRequest(held, writeRequestBody(m, user, user ? REQUEST_SPARE_WITH_USER : REQUEST_SPARE));
}

std::vector<ResBase *> ResBase::holdRequestHolders(ObjectDirectory &objects) {
  std::vector<ResBase *> held;
  for (Lists list : {LISTRG, LISTMGDRSRC})
    objects.findFirst(list, [&held](ResBase *object) {
      if (object->holdForWalk()) held.push_back(object);
      return false;
    });
  return held;
}

bool ResBase::anyRequestsInEffect(ObjectDirectory &objects) {
  bool any = false;
  for (ResBase *object : holdRequestHolders(objects)) {
    if (!any) {
      std::lock_guard<std::mutex> guard(object->its_ReqLock);
      any = !object->itsRequests.empty();
    }
    object->decRef(false);
  }
  return any;
}

void ResBase::resendRequests(ObjectDirectory &objects) {
  unsigned replicated = 0, inEffect = 0;
  for (ResBase *object : holdRequestHolders(objects)) {
    RequestList copies;
    {
      std::lock_guard<std::mutex> guard(object->its_ReqLock);
      for (const std::unique_ptr<request> &req : object->itsRequests) copies.push_back(std::make_unique<request>(*req));
    }
    for (const std::unique_ptr<request> &req : copies) {
      ++inEffect;
      if (object->sendOneRequest(*req, true)) ++replicated;
    }
    object->decRef(false);
  }
  traceInfo(1, "ResBase::resendRequests replicated %u of %u requests in effect again", replicated, inEffect);
}

bool ResBase::flagResourceRequest(RequestList &aList) {
  ObjectDirectory *objects = its_Host != nullptr ? &its_Host->directory() : nullptr;
  const bool known = objects != nullptr && (objects->findRsrcByRH(LISTRG, &rsrcHndl) == this ||
                                            objects->findRsrcByRH(LISTMGDRSRC, &rsrcHndl) == this);
  if (!known)
    traceInfo(1, "ResBase::flagResourceRequest %s is neither a known group nor a managed resource", nameOf(this));
  std::unique_lock<std::mutex> held(its_ReqLock);
  const bool turn = known && awaitTurn(held);
  const request *selected = nullptr;
  uint32_t selectedAction = 0;
  for (const std::unique_ptr<request> &req : itsRequests) {
    if (!turn) break;
    for (const std::unique_ptr<request> &record : aList) {
      if (record->flag == 1) req->flag = 0;
      if (record->source == nullptr || !sameSource(*req, record->source)) continue;
      switch (record->flag) {
        case 1: req->flag = 1; break;
        case 2:
          selected = req.get();
          selectedAction = record->action;
          break;
        case 4:
          selected = req.get();
          selectedAction = REQUEST_REMOVE_MOVE;
          break;
        default: break;
      }
    }
  }
  aList.clear();
  if (selected == nullptr) return turn || !known;
  const std::vector<char> body =
      writeRequestBody(messageOf(rsrcHndl, *selected, selectedAction, false), userFieldsEnabled(), REQUEST_SPARE);
  return replicateRequest(held, body);
}

std::unique_ptr<RequestList> ResBase::getRequestsAndClear() {
  auto taken = std::make_unique<RequestList>();
  std::lock_guard<std::mutex> guard(its_ReqLock);
  taken->swap(itsRequests);
  return taken;
}

void ResBase::takeOverTemporary() {
  if (its_Host == nullptr) return;
  ObjectDirectory &objects = its_Host->directory();
  ResBase *temporary = objects.findFirst(LISTTEMPRSRC, [this](ResBase *object) {
    return cu_rsrcs_are_same_1(object->getRsrcHndl(), &rsrcHndl) && object->holdForWalk();
  });
  if (temporary == nullptr) return;
  objects.removeThis(LISTTEMPRSRC, temporary);
  std::unique_ptr<RequestList> requests = temporary->getRequestsAndClear();
  {
    std::lock_guard<std::mutex> guard(its_ReqLock);
    for (std::unique_ptr<request> &req : *requests) itsRequests.push_back(std::move(req));
  }
  temporary->deleteSelf();
  temporary->decRef(false);
}
