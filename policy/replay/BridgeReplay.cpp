#include "policy/replay/BridgeReplay.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "engine/model/ZelStructure.h"
#include "grindle/codec/TvsCodec.h"

namespace bridge_replay {
namespace {

constexpr std::uint32_t cv_uSwappedByteOrderMark = 0x78563412;

std::uint32_t nativeWordAt(const std::vector<unsigned char> &bytes, std::size_t offset) {
  std::uint32_t word;
  std::memcpy(&word, bytes.data() + offset, sizeof word);
  return word;
}

// Pops every queued order, newest first, into plain values.
std::vector<HarvestedOrder> drainQueue(AgentQueue &queue) {
  std::vector<HarvestedOrder> orders;
  while (AgentOrder *order = queue.dequeueOrder()) {
    HarvestedOrder harvested{static_cast<const char *>(order->role), order->orderId,
                             static_cast<const char *>(order->resourceName), {}};
    for (unsigned i = 0; i < AgentOrder::cv_uMaxParms; ++i)
      if (order->strParmIds[i].length() != 0)
        harvested.parameters.push_back({static_cast<const char *>(order->strParmIds[i]),
                                        {order->intParms[i], static_cast<const char *>(order->strParms[i])}});
    orders.push_back(std::move(harvested));
    delete order;
  }
  return orders;
}

}  // namespace

BridgeReplay::BridgeReplay() {
  recorded::reset();
  iv_pKarve = std::make_unique<Zel_KARVE>();
  note("defineSoftwareAgent", cv_szAgent, iv_pKarve->defineSoftwareAgent(cv_szAgent));
}

BridgeReplay::~BridgeReplay() {
  if (iv_fInSequence) finishSequence(false);
  while (AgentOrder *order = iv_pKarve->agentQueue().dequeueOrder()) delete order;
  iv_pKarve.reset();
}

std::vector<unsigned char> BridgeReplay::readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> BridgeReplay::encodeProgram(const std::string &tvsPath,
                                                       const std::vector<std::string> &definitions) {
  const std::vector<unsigned char> bytes = readFile(tvsPath);
  return ZelGrindle::encodeTvs({std::string(bytes.begin(), bytes.end()), tvsPath, definitions, {}, {}});
}

int BridgeReplay::note(const char *call, const std::string &argument, int result) {
  iv_calls.push_back({call, argument, iv_command, result, iv_fInSequence ? iv_sequences.size() + 1 : 0});
  return result;
}

KarvRc BridgeReplay::beginSequence() {
  iv_rc = RC_OK;
  if (iv_pKarve->ObtainLock(1) != 0) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  iv_fInSequence = true;
  iv_uPassesAtBegin = ZelStructure::current->getEvaluationPassCount();
  if (note("Zel_Ins_Start_Workitem", "", iv_pKarve->Zel_Ins_Start_Workitem()) > 4) setRc(RC_OH_NO);
  return iv_rc;
}

void BridgeReplay::joinSequence() {
  if (!iv_fInSequence) beginSequence();
}

bool BridgeReplay::startCommand(const char *command, bool synced) {
  iv_command = command;
  joinSequence();
  iv_rc = RC_OK;
  if (!synced) return true;
  syncConfig();
  if (iv_rc == RC_OK) return true;
  setRc(RC_OH_NO);
  return false;
}

ZelResource *BridgeReplay::engineOf(const ReplayObject &object) {
  ZelResource *engine = iv_pKarve->findResource(object.engineName.c_str());
  if (engine == nullptr) setRc(RC_NOGO);
  return engine;
}

std::vector<HarvestedOrder> BridgeReplay::finishSequence(bool drain) {
  iv_command = __func__;
  joinSequence();
  iv_rc = RC_OK;
  SequenceRecord record;
  record.number = iv_sequences.size() + 1;
  syncConfig();
  if (iv_rc != RC_OK) setRc(RC_OH_NO);
  if (iv_rc == RC_OK) {
    record.endWorkitemResult = note("Zel_Ins_End_Workitem", "", iv_pKarve->Zel_Ins_End_Workitem(nullptr, nullptr));
    if (record.endWorkitemResult > 4) setRc(RC_OH_NO);
  }
  // The engine's orders stay queued when the work item failed, as the bridge leaves them.
  if (iv_rc == RC_OK && drain) {
    record.orders = drainQueue(iv_pKarve->agentQueue());
    applyDrainedOrders(record.orders);
  }
  record.evaluationPasses = ZelStructure::current->getEvaluationPassCount() - iv_uPassesAtBegin;
  iv_sequences.push_back(record);
  iv_fInSequence = false;
  if (iv_pKarve->ReleaseLock() != 0) setRc(RC_OH_NO);
  iv_endSequenceResult = iv_rc;
  return record.orders;
}

void BridgeReplay::applyDrainedOrders(const std::vector<HarvestedOrder> &orders) {
  for (const HarvestedOrder &order : orders) {
    const bool observation = order.role == "CMObserver";
    if (observation && order.orderId == 4 && order.has("flag/mode") && order.number("flag/mode") == 2)
      if (ZelResource *cluster = iv_pKarve->findResource("Cluster"))
        cluster->setVar("flag/mode", 0, "Delayed Stop completed");
    if ((observation || order.role == "ClusterManager") && order.orderId == 0x1000)
      if (auto it = iv_byPointer.find(order.text("config/pointer")); it != iv_byPointer.end()) it->second->inUse = false;
  }
}

KarvRc BridgeReplay::loadEngineFile(std::vector<unsigned char> file) {
  // The daemon runs the engine file inline: a sequence of its own around the work item.
  iv_command = __func__;
  joinSequence();
  KarvRc result = RC_OK;
  if (file.size() <= 27) {
    result = RC_NOGO;
  } else {
    const bool swapped = nativeWordAt(file, 0) == cv_uSwappedByteOrderMark;
    const std::uint32_t total = swapped ? __builtin_bswap32(nativeWordAt(file, 8)) : nativeWordAt(file, 8);
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at + 4 <= file.size(); at += 4) sum ^= nativeWordAt(file, at);
    if (total > file.size() || sum != 0) result = RC_NOGO;
  }
  if (result == RC_OK) {
    if (iv_pKarve->ObtainLock(2) != 0) {
      result = RC_NOGO;
    } else {
      iv_rc = RC_OK;
      syncConfig();
      if (iv_rc != RC_OK) {
        setRc(RC_OH_NO);
      } else {
        iv_mainResult = note("executeWorkitem", "", iv_pKarve->executeWorkitem(reinterpret_cast<char *>(file.data()),
                                                                              static_cast<unsigned>(file.size()),
                                                                              nullptr, nullptr));
        if (iv_mainResult > 4) setRc(RC_OH_NO);
      }
      if (iv_pKarve->ReleaseLock() != 0) setRc(RC_OH_NO);
      result = iv_rc;
    }
  }
  // The work item's orders go to the invocation's own list; the inline end drains nothing.
  const std::vector<HarvestedOrder> workItemOrders = drainQueue(iv_pKarve->agentQueue());
  finishSequence(false);
  iv_sequences.back().orders = workItemOrders;
  return result;
}

bool BridgeReplay::configurationUpdateOpen() const { return ZelStructure::current->getUpdateConfigSource() != nullptr; }

// Lookups.

const ReplayObject *BridgeReplay::findObject(const std::string &reference) const {
  if (auto it = iv_byEngineName.find(reference); it != iv_byEngineName.end()) return it->second;
  const std::size_t at = reference.find('@');
  auto named = iv_byName.find(at != std::string::npos ? reference.substr(0, at) : reference);
  if (named == iv_byName.end()) return nullptr;
  const ReplayObject *found = nullptr;
  for (const ReplayObject *candidate : named->second) {
    if (at != std::string::npos &&
        (candidate->kind != ReplayObject::Kind::Fixed || candidate->node != reference.substr(at + 1)))
      continue;
    // A floating resource's name is its constituents' name too; the aggregate wins.
    if (found != nullptr && found->isAggregate() && candidate->kind == ReplayObject::Kind::Fixed) continue;
    if (found != nullptr && !(candidate->isAggregate() && found->kind == ReplayObject::Kind::Fixed))
      throw std::runtime_error("ambiguous object name " + reference);
    found = candidate;
  }
  return found;
}

ReplayObject &BridgeReplay::object(const std::string &reference) {
  const ReplayObject *found = findObject(reference);
  if (found == nullptr) throw std::runtime_error("no object " + reference);
  return const_cast<ReplayObject &>(*found);
}

std::string BridgeReplay::engineNameOfPointer(const std::string &pointer) const {
  auto it = iv_byPointer.find(pointer);
  return it != iv_byPointer.end() ? it->second->engineName : std::string();
}

ZelResource *BridgeReplay::resource(const std::string &reference) {
  const ReplayObject *found = findObject(reference);
  return iv_pKarve->findResource(found != nullptr ? found->engineName.c_str() : reference.c_str());
}

std::uint32_t BridgeReplay::variable(const std::string &reference, const char *name) {
  ZelResource *engine = resource(reference);
  return engine != nullptr ? engine->getVarInt(name) : 0;
}

std::string BridgeReplay::variableText(const std::string &reference, const char *name) {
  ZelResource *engine = resource(reference);
  const char *text = engine != nullptr ? engine->getVarStr(name) : nullptr;
  return text != nullptr ? text : "";
}

std::vector<std::string> BridgeReplay::relationships(const std::string &reference) {
  std::vector<std::string> links;
  if (ZelResource *engine = resource(reference))
    engine->forEachRelationshipPartner(
        ZelRelationship::FORWARD,
        [](const char *relationship, const char *partner, void *data) {
          static_cast<std::vector<std::string> *>(data)->push_back(std::string(relationship) + ">" + partner);
          return 1;
        },
        &links);
  return links;
}

std::vector<std::string> BridgeReplay::supporters(const std::string &reference) {
  struct Walk {
    std::vector<const char *> prefixes;
    std::vector<std::string> partners;
  };
  auto collect = [](const char *relationship, const char *partner, void *data) {
    auto *walk = static_cast<Walk *>(data);
    for (const char *prefix : walk->prefixes)
      if (std::strncmp(relationship, prefix, std::strlen(prefix)) == 0) {
        walk->partners.push_back(partner);
        break;
      }
    return 1;
  };
  std::vector<std::string> found;
  ZelResource *engine = resource(reference);
  if (engine == nullptr) return found;
  Walk forward{{"StartsAfter", "DependsOn"}, {}};
  Walk backward{{"HasMember"}, {}};
  engine->forEachRelationshipPartner(ZelRelationship::FORWARD, collect, &forward);
  engine->forEachRelationshipPartner(ZelRelationship::BACKWARD, collect, &backward);
  forward.partners.insert(forward.partners.end(), backward.partners.begin(), backward.partners.end());
  for (const std::string &partner : forward.partners) {
    ZelResource *supporter = iv_pKarve->findResource(partner.c_str());
    const char *pointer = supporter != nullptr ? supporter->getVarStr("config/pointer") : nullptr;
    const std::string object = pointer != nullptr ? engineNameOfPointer(pointer) : std::string();
    const std::string entry = object.empty() ? "?" + partner : object;
    if (std::find(found.begin(), found.end(), entry) == found.end()) found.push_back(entry);
  }
  return found;
}

// Selections and requests as the bridge's commands issue them.

int BridgeReplay::clearSelection() {
  return note("Zel_Ins_Clear_Resource_Selection", "", iv_pKarve->Zel_Ins_Clear_Resource_Selection());
}

int BridgeReplay::selectByName(const std::string &name) {
  const char *names[] = {name.c_str()};
  Zel_String_Array array{1, names};
  return note("Zel_Ins_Add_By_Name", name, iv_pKarve->Zel_Ins_Add_By_Name(&array));
}

void BridgeReplay::selectResource(ReplayObject &res) {
  const int cleared = clearSelection();
  if (cleared != 0 && cleared != 4) {
    setRc(RC_OH_NO);
    return;
  }
  if (selectByName(res.engineName) != 0) setRc(RC_NOGO);
}

void BridgeReplay::selectTrees(const std::vector<ReplayObject *> &tops) {
  const int cleared = clearSelection();
  if (cleared != 0 && cleared != 4) {
    setRc(RC_OH_NO);
    return;
  }
  for (std::size_t first = 0; first < tops.size() && iv_rc == RC_OK; first += 10) {
    std::vector<const char *> names;
    std::string joined;
    for (std::size_t i = first; i < tops.size() && i < first + 10; ++i) {
      names.push_back(tops[i]->engineName.c_str());
      joined += (joined.empty() ? "" : " ") + tops[i]->engineName;
    }
    Zel_String_Array array{static_cast<Zel_Int>(names.size()), names.data()};
    if (note("Zel_Ins_Add_By_Name", joined, iv_pKarve->Zel_Ins_Add_By_Name(&array)) != 0) setRc(RC_OH_NO);
  }
}

int BridgeReplay::addRequest(const char *id, const char *source, const char *description, long order, long priority,
                             long modifiers, const std::vector<Zel_Variable> &variables) {
  std::vector<Zel_Variable> copy = variables;
  Zel_Variable_Array array{static_cast<Zel_Int>(copy.size()), copy.data()};
  return note("Zel_Ins_Add_Request", id,
              iv_pKarve->Zel_Ins_Add_Request(id, source, description, order, priority, modifiers, 0, 0,
                                             copy.empty() ? nullptr : &array));
}

int BridgeReplay::removeRequest(const char *id, const char *source) {
  return note("Zel_Ins_Remove_Request", id, iv_pKarve->Zel_Ins_Remove_Request(id, source));
}

int BridgeReplay::addRelationship(const std::string &relationship, const std::string &partner) {
  return note("Zel_Ins_Add_Relationship", relationship,
              iv_pKarve->Zel_Ins_Add_Relationship(relationship.c_str(), partner.c_str()));
}

int BridgeReplay::evaluate() { return note("Zel_Ins_Evaluate", "", iv_pKarve->Zel_Ins_Evaluate()); }

}  // namespace bridge_replay
