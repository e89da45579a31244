// Operators' and schedulers' requests on groups and resources, turned into engine requests:
// start and stop as the object's desired status, a move of a group, lock and unlock, and
// the withdrawal of an earlier start or stop.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/Request.h"
#include "engine/facade/Zel_KARVE.h"
#include "engine/model/ZelResource.h"

namespace {

// A row of the source table, where priority is the amount to add, and also the result of
// engineSource, where it is the finished sum.
struct EngineSource {
  long priority;
  const char *text;
};

// The engine's priority of a request (a base by the daemon's priority, raised by the source)
// and the source text the engine knows it by.
EngineSource engineSource(const request &req) {
  // Indexed by the daemon's priority 0 to 2; a higher one falls back to 0x00720000.
  static const long bases[] = {0x01720000, 0x02720000, 0x03720000};
  EngineSource result{req.priority <= 2 ? bases[req.priority] : 0x00720000, "UNKNOWN"};
  static const EngineSource sources[] = {{0x2000, "ExtSched"}, {0x4000, "Automation"}, {0x8000, "Operator"}};
  for (const EngineSource &source : sources) {
    // Case does not matter, but the engine gets the table's spelling. Priority 1 from "operator"
    // gives 0x02720000 + 0x8000 = 0x02728000 and "Operator". A null or unlisted source keeps the
    // bare base and "UNKNOWN".
    if (req.source != nullptr && strcasecmp(req.source, source.text) == 0) {
      result.priority += source.priority;
      result.text = source.text;
    }
  }
  return result;
}

// The variables that go with one engine request, in the engine's order.
class RequestVariables {
 public:
  explicit RequestVariables(const char *prefix) : its_Prefix(prefix) {}
  void add(const char *name, const std::string &text) {
    its_Names.push_back(its_Prefix + name);
    its_Texts.push_back(text);
  }
  // The result points into this object's strings and vectors. It holds only until the next add or
  // array call or the end of the object, so it is taken after the last variable is added.
  Zel_Variable_Array array() {
    its_Values.clear();
    for (std::size_t i = 0; i < its_Names.size(); ++i) its_Values.push_back({its_Names[i].c_str(), 1, its_Texts[i].c_str()});
    return {static_cast<Zel_Int>(its_Values.size()), its_Values.data()};
  }

 private:
  std::string its_Prefix;
  std::vector<std::string> its_Names;
  std::vector<std::string> its_Texts;
  std::vector<Zel_Variable> its_Values;
};

int appendName(ZelResource *selected, void *data) {
  std::string &text = *static_cast<std::string *>(data);
  text += (text.empty() ? "" : " ") + std::string(selected->getId().getText().c_str());
  return 1;
}

}  // namespace

// Empties req.nodes and gives back one reference per node, returning the names separated by
// spaces. A second call on the same request would give no names.
std::string TOLVA_KARV::takeNodeNames(request &req) {
  std::string text;
  for (Node *node : req.nodes) {
    std::unique_ptr<char[]> name(getName(node));
    text += (text.empty() ? "" : " ") + std::string(name.get());
    // The name is read first, since the node may go with this reference.
    node->decRef(false);
  }
  req.nodes.clear();
  return text;
}

// Expects the group to be selected. It goes from there to the members and on to what they run on,
// keeps those of nature 32 and collects their names.
bool TOLVA_KARV::nodesRunningSelection(const char *name, std::string &text) {
  // Members of the group are bound to it ("bind/HasMember"), nested groups plainly held.
  Zel_RelSpec hasMember[] = {{"HasMember", 0}, {"bind/HasMember", 0}};
  Zel_RelSpec runsOn{"RunsOn", 0};
  const Zel_RelSpec_Array members{2, hasMember};
  const Zel_RelSpec_Array nodes{1, &runsOn};
  Zel_Num_Variable nature{"resource/nature", 32};
  const Zel_Num_Variable_Array filter{1, &nature};
  my_karve->Zel_Ins_Add_By_Relationship(1, 0, &members);
  my_karve->Zel_Ins_Add_By_Relationship(1, 0, &nodes);
  my_karve->Zel_Ins_Filter_By_Variable_Values(&filter);
  my_karve->forEachSelectedResource(appendName, &text);
  // The steps above have changed the selection, so the group is selected again for the request
  // that follows.
  return selectByName(name, "ModifyAttrRequests, Processing");
}

// Returns false only for a move of something that is not a group, which ends the whole list. Other
// failures set my_rc and return true, so that the next request is still tried.
bool TOLVA_KARV::injectRequest(ResBase *res, request &req, const char *name, bool given) {
  const bool move = req.action == REQUEST_MOVE;
  RequestVariables variables(move ? "request/desiredMove/" : "request/desiredStatus/");
  if (req.userID != nullptr && *req.userID != '\0') variables.add("operator", req.userID);
  if (req.comments != nullptr && *req.comments != '\0') variables.add("comment", req.comments);
  if (req.token != nullptr) {
    uint32_t words[4];
    static_assert(sizeof words == sizeof(token_t), "a token is four words");
    // Copied so that the token can be read as words whatever its type. Four words of up to eight
    // digits, three spaces and the NUL take at most 36 of the 48 characters.
    std::memcpy(words, req.token, sizeof words);
    char token[48];
    std::snprintf(token, sizeof token, "%x %x %x %x", words[0], words[1], words[2], words[3]);
    variables.add("token", token);
  }
  // Done before the first return, so that the node references are given back even when the
  // selection fails.
  std::string nodeText = takeNodeNames(req);
  const bool withdraw = (req.flag & REQUEST_FLAG_CANCELLED) != 0;
  if (!selectByName(name, "ModifyAttrRequests, Processing")) return true;
  const EngineSource source = engineSource(req);
  // Replaces the daemon's priority with the engine's, so engineSource must not be run on this
  // request again: the new value would be above 2.
  req.priority = static_cast<uint32_t>(source.priority);
  if (req.action == REQUEST_LOCK) {
    if (withdraw)
      unlockResource(res, true);
    else
      lockResource(res, true);
    return true;
  }
  // A move that names no nodes is taken as a move away from where the group runs now. This is
  // worked out only for a list passed in by the caller.
  if (move && !withdraw && nodeText.empty() && given && !nodesRunningSelection(name, nodeText)) return true;
  if (!nodeText.empty() || move) variables.add("nodelist", nodeText);
  if (!nodeText.empty()) {
    // The old text goes back with free and the new one comes from strdup, so Nodes must stay
    // malloc memory.
    std::free(req.Nodes);
    req.Nodes = strdup(nodeText.c_str());
  }
  if (move && !withdraw && req.Nodes != nullptr && *req.Nodes != '\0')
    log("modifyAttrRequests, Move away from ", req.Nodes);
  Zel_Variable_Array array = variables.array();
  struct Outcome {
    const char *failure;
    const char *success;
  };
  Outcome outcome{};
  int result = 0;
  if (withdraw) {
    result = my_karve->Zel_Ins_Remove_Request("desiredStatus", source.text);
    outcome = {"ModifyAttrRequests, Processing Desired State Request", "ModifyAttrRequests: Nominal State request removed:"};
  } else if (req.action == REQUEST_START || req.action == REQUEST_STOP) {
    const bool start = req.action == REQUEST_START;
    // A start asks for desired status 8 and a stop for 4; source and priority go with either.
    result = my_karve->Zel_Ins_Add_Request("desiredStatus", source.text, "Request Online", start ? 8 : 4,
                                           source.priority, 0x40000100, 0, 0, &array);
    outcome = start ? Outcome{"ModifyAttrRequests, Processing Nominal State Online request",
                              "ModifyAttrRequests: Online request injected:"}
                    : Outcome{"ModifyAttrRequests, Processing Nominal State Offline request",
                              "ModifyAttrRequests: Offline request injected:"};
  } else if (move) {
    // Tested before the engine is called, so a wrong target leaves no request behind.
    if (whatIs(res) != RESGROUP) {
      setRc(RC_NOGO);
      log("ModifyAttrRequests: Move called for non RG resource", res);
      return false;
    }
    result = my_karve->Zel_Ins_Add_Request("desiredMove", source.text, "Request Online", 2, source.priority,
                                           0x40000100, 0, 0, &array);
    outcome = {"ModifyAttrRequests, Processing Move request", "ModifyAttrRequests: Move request injected:"};
  } else {
    setRc(RC_OH_NO);
    log("ModifyAttrRequests, Processing", name);
    log("Invalid Request action");
    return true;
  }
  if (result != 0) {
    setRc(RC_OH_NO);
    log(outcome.failure, name);
    log(withdraw ? "Remove_Request failed" : "Add_Request failed");
  } else {
    eventlog(outcome.success, name);
  }
  return true;
}

// Takes the requests from the given list, or from the object's own new requests if that is null.
// Either source is left empty by the swap.
void TOLVA_KARV::modifyAttrRequests(ResBase *res, RequestList *given) {
  if (res == nullptr) {
    setRc(RC_NOGO);
    log("ModifyAttrRequests: no list of requests for RG resource", res);
    return;
  }
  log("ModifyAttrRequests: start", res);
  std::unique_ptr<char[]> name(getName(res));
  RequestList requests;
  if (given != nullptr) {
    requests.swap(*given);
  } else {
    // The lock covers only the swap, so new requests can be queued while the taken ones are
    // handled.
    std::lock_guard<std::mutex> guard(res->getReqLock());
    requests.swap(*res->getNewRequest());
  }
  // Each request is the bridge's from here: it goes when handled, whatever the outcome.
  for (std::unique_ptr<request> &req : requests) {
    if (req == nullptr) continue;
    const bool goOn = injectRequest(res, *req, name.get(), given != nullptr);
    req.reset();
    // Requests not yet handled are deleted with the local list, and no evaluation follows.
    if (!goOn) return;
  }
  // Requests a configuration pass takes from the object are evaluated when the pass ends.
  if (given != nullptr) my_karve->Zel_Ins_Evaluate();
}
