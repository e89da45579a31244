// The submission of a request on the master: the input and its checks in their order,
// each refusal with its message, then the token, the normalised source and the body of
// the replicated message, sent and waited for under one hold of its_ReqLock.
#include <pwd.h>
#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemon/model/ModelHost.h"
#include "daemon/model/Node.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/model/RG.h"
#include "daemon/model/RequestMessage.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "daemon/support/OmbrelMessages.h"
#include "platform/base/Clock.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRequestContext.h"

namespace {
// Catalogue message numbers and error codes of the refusals.
constexpr int MSG_BAD_INPUT = 25, MSG_NO_PREVIOUS = 27, MSG_MOVE_PENDING = 29, MSG_NODE_NOT_FOUND = 40,
              MSG_NOT_ALLOWED_NODE = 43, MSG_OFFLINE = 44, MSG_NO_NODE_LIST = 45, MSG_NOT_TOP_LEVEL = 47,
              MSG_ONLY_FIXED = 48;
constexpr int ERR_INPUT = 0x1000f, ERR_OFFLINE = 63, ERR_NOT_TOP_LEVEL = 66, ERR_ONLY_FIXED = 67, ERR_MOVE_PENDING = 29,
              ERR_NO_NODE_LIST = 64, ERR_NOT_ALLOWED_NODE = 62;
constexpr uint32_t MEMBERS_COLLOCATED = 1;

// The submitted values, read from the structured data.
struct Submitted {
  uint32_t priority = 0;
  uint32_t action = 0;
  const char *source = nullptr;
  std::vector<uint64_t> nodeIds;
  bool hasNodeList = false;
  std::string userID;
  std::string comments;
};

// A refusal: its error object and the offending value.
struct Refusal {
  cu_error_t *error = nullptr;
  std::string value;
};

Refusal badInput(const std::string &value, const char *parameter) {
  return {pkgError(ERR_INPUT, MSG_BAD_INPUT, "ResBase::sendRequest", __LINE__, __FILE__, nullptr, value.c_str(),
                   parameter),
          value};
}

Refusal refusal(int code, int msgNumber) {
  return {pkgError(code, msgNumber, "ResBase::sendRequest", __LINE__, __FILE__, nullptr), ""};
}

const char *typeName(zv_data_type_t type) {
  const zv_data_type_info_t *info = cu_data_type_info_1(type);
  return info != nullptr ? info->name : "unknown type";
}

// Element `index` of the input as `type`; false with a refusal naming `parameter` when it
// is absent (unless `optional`) or of another type.
bool element(const zv_structured_data_t *input, uint32_t index, zv_data_type_t type, const char *parameter,
             bool optional, const zv_value_t *&value, Refusal &refused) {
  value = nullptr;
  if (index >= input->element_count) {
    if (optional) return true;
    refused = badInput("missing input parameter", parameter);
    return false;
  }
  const zv_sd_element_t &e = input->elements[index];
  if (e.data_type != type) {
    refused = badInput(typeName(e.data_type), parameter);
    return false;
  }
  value = &e.value;
  return true;
}

// The client's user name, or its uid when it has none.
std::string userName(uid_t uid) {
  passwd entry{}, *found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

// Reads the input; false with the refusal of the first bad element.
bool readInput(const zv_structured_data_t *input, bool rg, Submitted &in, Refusal &refused) {
  if (input == nullptr) {
    refused = badInput("missing input parameter", "");
    return false;
  }
  const zv_value_t *v = nullptr;
  if (!element(input, 0, ZV_UINT32, "Priority", false, v, refused)) return false;
  in.priority = v->u32;
  if (!element(input, 1, ZV_UINT32, "Action", false, v, refused)) return false;
  in.action = v->u32;
  if (!element(input, 2, ZV_CHAR_PTR, "Source", false, v, refused)) return false;
  in.source = v->text;
  uint32_t next = 3;
  if (rg) {
    if (!element(input, next++, ZV_UINT64_ARRAY, "NodeList", true, v, refused)) return false;
    if (v != nullptr && v->array != nullptr) {
      in.hasNodeList = v->array->element_count > 0;
      for (uint32_t i = 0; i < v->array->element_count; ++i) in.nodeIds.push_back(v->array->elements[i].u64);
    }
  }
  if (!element(input, next++, ZV_CHAR_PTR, "UserID", true, v, refused)) return false;
  if (v != nullptr && v->text != nullptr) in.userID = v->text;
  if (!element(input, next, ZV_CHAR_PTR, "Comments", true, v, refused)) return false;
  if (v != nullptr && v->text != nullptr) in.comments = v->text;
  return true;
}

// Applies the user rule of a call inside a client's request: an empty user id becomes the
// client's, and only root may name another user.
bool checkUser(Submitted &in, Refusal &refused) {
  dorv_rmf2v::RMClientIdentity client;
  if (!dorv_rmf2v::RMRequestContext::client(client)) return true;
  const std::string own = userName(client.uid);
  if (in.userID.empty()) {
    in.userID = own;
    return true;
  }
  if (client.uid == 0 || in.userID == own || in.userID == std::to_string(client.uid)) return true;
  refused = badInput(in.userID, "UserID");
  return false;
}

// Whether the group's member resources, nested groups included, are all fixed (and there
// is at least one).
bool onlyFixedMembers(ResBase *group, bool &anyMember) {
  Copy members(group->getMembers());
  if (members == nullptr) return true;
  for (ResBase *member : *members) {
    if (member->getKind() == RESGROUP) {
      if (!onlyFixedMembers(member, anyMember)) return false;
      continue;
    }
    anyMember = true;
    if (!ObjectDirectory::isAFixedRsrc(member->getRsrcHndl())) return false;
  }
  return true;
}
}  // namespace

bool ResBase::sendRequest(const zv_structured_data_t *input, void *&packet, uint32_t &len, bool rg, cu_error_t *&pError,
                          std::string &mesg) {
  packet = nullptr;
  len = 0;
  pError = nullptr;
  Submitted in;
  Refusal refused;
  auto refuse = [&]() {
    pError = refused.error;
    mesg = refused.value;
    return false;
  };
  if (!readInput(input, rg, in, refused)) return refuse();
  if (in.priority >= REQUEST_MAX_PRIORITY) {
    refused = badInput(std::to_string(in.priority), "Priority");
    return refuse();
  }
  if (in.action > REQUEST_UNLOCK) {
    refused = badInput(std::to_string(in.action), "Action");
    return refuse();
  }
  if (in.source == nullptr || in.source[0] == '\0') {
    refused = badInput("NULL", "Source");
    return refuse();
  }
  if (!listableText(in.userID)) {
    refused = badInput(in.userID, "UserID");
    return refuse();
  }
  if (!listableText(in.comments)) {
    refused = badInput(in.comments, "Comments");
    return refuse();
  }
  if (!checkUser(in, refused)) return refuse();
  const char *source = normalisedSource(in.source);

  // From the checks through the send and the wait: one hold, and one submission at a time,
  // so that no other submission passes the same checks before this one is applied.
  std::unique_lock<std::mutex> held(its_ReqLock);
  if (!awaitTurn(held)) {
    refused = refusal(MSG_UPDATE_FAILED, MSG_UPDATE_FAILED);
    return refuse();
  }
  if (in.action == REQUEST_CANCEL || in.action == REQUEST_UNLOCK) {
    bool found = false;
    for (const std::unique_ptr<request> &req : itsRequests) {
      const bool matches = in.action == REQUEST_CANCEL ? req->action == REQUEST_START || req->action == REQUEST_STOP
                                                       : req->action == REQUEST_LOCK;
      if (matches && req->source != nullptr && strcasecmp(req->source, source) == 0) found = true;
    }
    if (!found) {
      refused = {pkgError(ERR_INPUT, MSG_NO_PREVIOUS, "ResBase::sendRequest", __LINE__, __FILE__, nullptr, in.source),
                 in.source};
      return refuse();
    }
  }
  RG *group = rg ? dynamic_cast<RG *>(this) : nullptr;
  std::vector<uint64_t> moveNodes;
  if (group != nullptr && in.action == REQUEST_MOVE) {
    const wqt_opstate_t state = group->getRGState();
    if (state == WQT_OPSTATE_OFFLINE || state == WQT_OPSTATE_FAILED_OFFLINE || state == WQT_OPSTATE_PENDING_OFFLINE) {
      refused = refusal(ERR_OFFLINE, MSG_OFFLINE);
      return refuse();
    }
    if (group->enclosingGroup() != nullptr) {
      refused = refusal(ERR_NOT_TOP_LEVEL, MSG_NOT_TOP_LEVEL);
      return refuse();
    }
    bool anyMember = false;
    if (onlyFixedMembers(group, anyMember) && anyMember) {
      refused = refusal(ERR_ONLY_FIXED, MSG_ONLY_FIXED);
      return refuse();
    }
    for (const std::unique_ptr<request> &req : itsRequests)
      if (req->action == REQUEST_MOVE) {
        refused = refusal(ERR_MOVE_PENDING, MSG_MOVE_PENDING);
        return refuse();
      }
    if (!in.hasNodeList && group->getMbrLoc() != MEMBERS_COLLOCATED) {
      refused = refusal(ERR_NO_NODE_LIST, MSG_NO_NODE_LIST);
      return refuse();
    }
    Copy allowed(group->getAllowedNodes());
    for (uint64_t id : in.nodeIds) {
      const unsigned long long wanted = id;
      Node *node = its_Host != nullptr ? its_Host->directory().findNodeByID(&wanted) : nullptr;
      if (node == nullptr) {
        refused = {pkgError(ERR_INPUT, MSG_NODE_NOT_FOUND, "ResBase::sendRequest", __LINE__, __FILE__, nullptr, wanted),
                   std::to_string(wanted)};
        return refuse();
      }
      if (!listed(allowed.get(), node)) {
        refused = refusal(ERR_NOT_ALLOWED_NODE, MSG_NOT_ALLOWED_NODE);
        return refuse();
      }
    }
    moveNodes = in.nodeIds;
  }

  RequestMessage m;
  m.handle = rsrcHndl;
  m.priority = in.priority;
  m.action = in.action;
  if (in.action != REQUEST_CANCEL && in.action != REQUEST_UNLOCK) {
    const auto sinceEpoch = dorv_base::processClock().now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    m.token.nodeId = its_Host != nullptr ? its_Host->getMasterID() : 0;
    m.token.seconds = static_cast<uint32_t>(seconds.count());
    m.token.microseconds =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - seconds).count());
  }
  m.source = source;
  m.nodeIds = moveNodes;
  m.userID = in.userID;
  m.comments = in.comments;
  const bool user = userFieldsEnabled();
  if (!replicateRequest(held, writeRequestBody(m, user, user ? REQUEST_SPARE_WITH_USER : REQUEST_SPARE))) {
    refused = refusal(MSG_UPDATE_FAILED, MSG_UPDATE_FAILED);
    return refuse();
  }
  held.unlock();
  packet = std::malloc(sizeof m.token);
  if (packet == nullptr) throw dorv_rmf2v::RMOperError("ResBase::sendRequest", __LINE__, __FILE__, "malloc", ENOMEM);
  std::memcpy(packet, &m.token, sizeof m.token);
  len = sizeof m.token;
  return true;
}
