// The bridge's commands: the cluster resource and its flags, nodes, requests, suspension,
// group exclude lists, tree commands and locks.
#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "policy/replay/BridgeReplay.h"

namespace bridge_replay {
namespace {

using Kind = ReplayObject::Kind;

// 0 and 4 both pass and other codes fail. The commands apply it to the clearing calls and to
// setting the cluster name; the other engine calls here are compared with 0 alone.
bool accepted(int rc) { return rc == 0 || rc == 4; }

}  // namespace

// On failure the result is already RC_OH_NO and no lock is held, so callers return at once without
// ReleaseLock. On success the caller owes one ReleaseLock on whichever way out it takes.
bool BridgeReplay::obtainLock() {
  if (iv_pKarve->ObtainLock(1) == 0) return true;
  setRc(RC_OH_NO);
  return false;
}

KarvRc BridgeReplay::initCluster(const std::string &clusterName) {
  startCommand(__func__, false);
  // The || chain stops at the first failure, so later calls never run on a half-prepared engine.
  // The agent has to be selected before the role link further down, which names roles but no
  // agent.
  if (!accepted(note("Zel_Ins_Set_Cluster_Name", clusterName,
                     iv_pKarve->Zel_Ins_Set_Cluster_Name(clusterName.c_str()))) ||
      !accepted(note("Zel_Ins_Clear_Agent_Selection", "", iv_pKarve->Zel_Ins_Clear_Agent_Selection())) ||
      note("Zel_Ins_Select_Agent", cv_szAgent, iv_pKarve->Zel_Ins_Select_Agent(cv_szAgent)) != 0 ||
      !accepted(clearSelection()) ||
      note("Zel_Ins_Update_Configuration", "TOLVA Config",
           iv_pKarve->Zel_Ins_Update_Configuration("TOLVA Config", 2)) != 0 ||
      note("Zel_Ins_Create_Resource", "Cluster", iv_pKarve->Zel_Ins_Create_Resource("Cluster")) != 0) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  ZelResource *cluster = iv_pKarve->findResource("Cluster");
  if (cluster == nullptr) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  // The cluster names no daemon object: the text the engine's "%p" reads as null.
  cluster->setVar("config/pointer", 0, "0x0");
  // Stores the current pass number, the same variable makeResource compares to tell whether a
  // resource was already made in this pass.
  cluster->setVarInt("config/token", iv_configToken);
  cluster->setVar("resource/nature", 64, "Cluster resource");
  cluster->setVar("flag/mode", 0, "Initially offline");
  // The start values match what stopKARV, setSession(false) and setQuorum(false, false) write. The
  // flags have opposite senses: mode 0 is offline, while session 0 and quorum 0 are the good
  // states.
  cluster->setVar("flag/session", 1, "Initially out of session");
  cluster->setVar("flag/quorum", 1, "Initially out of quorum");
  cluster->setVar("status/reported", 512, "Online");
  cluster->setVar("reported/unknown", 0, "Known status");
  cluster->setVar("status/desired/default", 1, "Cluster Nominal State: Online");
  cluster->setVar("resource/mandatory", 1, "Clusters are always mandatory");
  // The value is inverted against its name: 1 stands for not controllable, as in updateResAttr.
  cluster->setVar("resource/controllable", 1, "Clusters are never controllable");
  cluster->setVar("status/binding", 2, "Clusters are always bound");
  const char *roles[] = {"CMObserver"};
  Zel_String_Array roleArray{1, roles};
  if (note("Zel_Ins_Link_To_Agent", "CMObserver", iv_pKarve->Zel_Ins_Link_To_Agent(&roleArray)) != 0 ||
      note("Zel_Ins_Complete_Configuration", "TOLVA Config", iv_pKarve->Zel_Ins_Complete_Configuration()) != 0)
    setRc(RC_OH_NO);
  return iv_rc;
}

KarvRc BridgeReplay::reinitialize() {
  startCommand(__func__, false);
  if (!obtainLock()) return iv_rc;
  // This has to happen before the chain is cleared, because the chain is the list of roots visited
  // here. Roots already committed to the engine keep their inUse mark.
  for (const Configuration &entry : iv_configChain)
    if (!entry.committed) entry.root->inUse = false;
  iv_configChain.clear();
  // Without the flag syncConfig would return at once. With the chain now empty it opens and
  // completes a configuration that makes no trees, and raises the configuration token.
  iv_fConfigSyncNeeded = true;
  syncConfig();
  // ReleaseLock stands first in the condition so that it runs even when the synchronisation
  // failed. Either failure is reported as RC_OH_NO.
  if (iv_pKarve->ReleaseLock() != 0 || iv_rc != RC_OK) setRc(RC_OH_NO);
  return iv_rc;
}

// Every step runs even if an earlier one failed, and the numerically greatest code is returned, so
// one failing node doesn't keep the later ones from being defined. Nodes are defined in the given
// order, which also decides their slots and thereby their mask bits.
KarvRc BridgeReplay::startEngine(const std::vector<NodeConfig> &nodes, const std::string &clusterName) {
  KarvRc worst = initCluster(clusterName);
  worst = std::max(worst, startKARV());
  worst = std::max(worst, setQuorum(true, false));
  worst = std::max(worst, setSession(true));
  worst = std::max(worst, setPublishers("ALL"));
  for (const NodeConfig &node : nodes) {
    worst = std::max(worst, defineNode(node));
    if (node.excluded) worst = std::max(worst, excludeNode(node.name));
  }
  return worst;
}

// The wrappers below share this body, so __func__ passes "clusterFlag" to startCommand whichever
// of them was called. The value is just stored; no evaluation is started here.
KarvRc BridgeReplay::clusterFlag(const char *variable, long value, const char *text) {
  if (!startCommand(__func__, true)) return iv_rc;
  ZelResource *cluster = iv_pKarve->findResource("Cluster");
  if (cluster == nullptr) {
    setRc(RC_SNO);
    return iv_rc;
  }
  cluster->setVar(variable, value, text);
  return iv_rc;
}

KarvRc BridgeReplay::startKARV() { return clusterFlag("flag/mode", 1, "Ready to issue orders"); }

// Mode 2 marks the delayed shutdown and 0 the immediate stop; startKARV writes 1 to the same
// variable.
KarvRc BridgeReplay::stopKARV(bool delayed) {
  return delayed ? clusterFlag("flag/mode", 2, "Delayed Shutdown started") : clusterFlag("flag/mode", 0, "Stopped");
}

// pending matters only when quorum is lost: (true, true) still writes 0, (false, true) writes 3
// and (false, false) writes 1.
KarvRc BridgeReplay::setQuorum(bool inQuorum, bool pending) {
  if (inQuorum) return clusterFlag("flag/quorum", 0, "Quorum achieved");
  return pending ? clusterFlag("flag/quorum", 3, "Quorum lost, pending") : clusterFlag("flag/quorum", 1, "Quorum lost");
}

KarvRc BridgeReplay::setSession(bool inSession) {
  return inSession ? clusterFlag("flag/session", 0, "In session with WQT")
                   : clusterFlag("flag/session", 1, "Out of session with WQT");
}

KarvRc BridgeReplay::setPublishers(const char *text) {
  startCommand(__func__, false);
  // A null or empty text becomes "NONE", which contains neither keyword and so gives mask 0.
  const std::string setting = text != nullptr && *text != '\0' ? text : "NONE";
  // Both keywords are searched as case-sensitive substrings and add up: "ALL" gives 1, "WQT" gives
  // 2 and "ALL WQT" gives 3. The full text is stored next to the mask.
  const long mask = (setting.find("ALL") != std::string::npos ? 1 : 0) + (setting.find("WQT") != std::string::npos ? 2 : 0);
  ZelResource *cluster = iv_pKarve->findResource("Cluster");
  if (cluster == nullptr) {
    setRc(RC_SNO);
    return iv_rc;
  }
  cluster->setVar("flag/publish", mask, setting.c_str());
  return iv_rc;
}

// Nodes.

KarvRc BridgeReplay::defineNode(const NodeConfig &config) {
  startCommand(__func__, false);
  ReplayObject &node = modelObject(Kind::Node, config.name, config.className, "");
  node.nodeState = config.state;
  node.excluded = config.excluded;
  // A new token makes makeResource treat an existing node as not yet made in this pass. With the
  // old token it would return early and the changed state or exclusion would not reach the engine.
  ++iv_configToken;
  if (note("Zel_Ins_Update_Configuration", "TOLVA Nodes", iv_pKarve->Zel_Ins_Update_Configuration("TOLVA Nodes", 1)) !=
      0) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  // makeResource returns nothing, so the lookup that follows is how a node that was never created
  // is noticed.
  makeResource(node, cv_allNodes);
  ZelResource *engine = iv_pKarve->findResource(node.engineName.c_str());
  if (engine == nullptr) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  // Takes the first slot from 1 upwards that is empty or already holds this node. Index 0 is never
  // handed out, and reaching 128 means that slots 1 to 127 are taken by other nodes.
  int slot = 1;
  while (slot < 128 && iv_nodeSlots[slot] != nullptr && iv_nodeSlots[slot] != &node) ++slot;
  if (slot == 128) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  iv_nodeSlots[slot] = &node;
  // The slot becomes a position in a mask of four 32-bit words. Slot 1 gives block 0, bit 1; slot
  // 34 gives block 33 / 32 = 1 and bit 1 << 1 = 2; slot 127 gives block 3. calculateNodeMask reads
  // both variables back, so a node must be defined before trees that use it are synchronised.
  engine->setVarInt("node/block", (slot - 1) / 32);
  engine->setVarInt("node/bit", 1L << ((slot - 1) % 32));
  if (note("Zel_Ins_Complete_Configuration", "TOLVA Nodes", iv_pKarve->Zel_Ins_Complete_Configuration()) != 0)
    setRc(RC_OH_NO);
  return iv_rc;
}

KarvRc BridgeReplay::deleteNode(const std::string &name) {
  startCommand(__func__, false);
  ReplayObject &node = object(name);
  ++iv_configToken;
  if (note("Zel_Ins_Update_Configuration", "TOLVA Nodes", iv_pKarve->Zel_Ins_Update_Configuration("TOLVA Nodes", 1)) !=
      0) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  if (!accepted(clearSelection())) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  // A failed selection or deletion is recorded but doesn't end the command: the slot below is
  // still freed and the configuration still completed.
  if (selectByName(node.engineName) != 0)
    setRc(RC_NOGO);
  else if (note("Zel_Ins_Delete_Resource", node.engineName, iv_pKarve->Zel_Ins_Delete_Resource()) != 0)
    setRc(RC_OH_NO);
  bool indexed = false;
  // The loop variable is a reference to the array element, so assigning null frees the slot
  // itself. From then on definedNodes leaves the node out, and groups without a node list of their
  // own no longer spread to it.
  for (ReplayObject *&slot : iv_nodeSlots)
    if (slot == &node && !indexed) {
      slot = nullptr;
      indexed = true;
    }
  if (!indexed) setRc(RC_SNO);
  if (note("Zel_Ins_Complete_Configuration", "TOLVA Nodes", iv_pKarve->Zel_Ins_Complete_Configuration()) != 0)
    setRc(RC_OH_NO);
  return iv_rc;
}

void BridgeReplay::actionNode(ReplayObject &node, bool exclude, bool suppressEvent) {
  ZelResource *engine = engineOf(node);
  if (engine == nullptr) return;
  // The model is changed only once the engine resource is known to exist. makeResource writes this
  // flag back to the engine at each refresh of the node, so the two must agree.
  node.excluded = exclude;
  if (exclude)
    engine->setVar("node/excluded", suppressEvent ? 0x80000001L : 1L, "Excluded");
  else
    engine->setVar("node/excluded", suppressEvent ? 0x80000000L : 0L, "Included");
}

KarvRc BridgeReplay::excludeNode(const std::string &name) {
  startCommand(__func__, false);
  actionNode(object(name), true, false);
  return iv_rc;
}

KarvRc BridgeReplay::includeNode(const std::string &name) {
  startCommand(__func__, false);
  actionNode(object(name), false, false);
  return iv_rc;
}

KarvRc BridgeReplay::excludeIfEmpty(const std::string &name) {
  if (!startCommand(__func__, true)) return iv_rc;
  ReplayObject &node = object(name);
  ZelResource *engine = iv_pKarve->findResource(node.engineName.c_str());
  if (engine == nullptr) return iv_rc;
  // The engine is evaluated before the variable is read, so the decision rests on the current
  // state and not on that of an earlier evaluation.
  if (evaluate() != 0) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  if (engine->getVarInt("%bd:nodeEmpty") == 1)
    setRc(RC_NOGO);
  else
    actionNode(node, true, true);
  return iv_rc;
}

// Requests.

void BridgeReplay::modifyAttrRequestsStep(ReplayObject &res, std::vector<Request> *given) {
  // With given null the object's pending requests are swapped into a local vector, so they are
  // consumed once and a second pass over the same object finds none. Otherwise the caller's vector
  // is worked on directly and changed.
  std::vector<Request> own;
  std::vector<Request> &requests = given != nullptr ? *given : (own.swap(res.newRequests), own);
  const std::string &name = res.engineName;
  for (Request &request : requests) {
    const std::string prefix = request.action == REQUEST_MOVE ? "request/desiredMove/" : "request/desiredStatus/";
    std::vector<std::string> names;
    std::vector<std::string> texts;
    auto addVariable = [&](const char *suffix, const std::string &text) {
      names.push_back(prefix + suffix);
      texts.push_back(text);
    };
    if (!request.userId.empty()) addVariable("operator", request.userId);
    if (!request.comment.empty()) addVariable("comment", request.comment);
    if (request.hasToken) {
      char token[64];
      // Four hexadecimal words separated by blanks: 1, 255, 16, 0 becomes "1 ff 10 0". Four full
      // 32-bit words need 36 characters with the terminator, so the buffer has room to spare.
      std::snprintf(token, sizeof token, "%x %x %x %x", request.token[0], request.token[1], request.token[2],
                    request.token[3]);
      addVariable("token", token);
    }
    std::string nodeText;
    for (const std::string &node : request.nodes) {
      // Known nodes are passed on by engine name, unknown ones as given. The group exclude list
      // differs here: it drops unknown names.
      ReplayObject *known = nodeObject(node);
      nodeText += (nodeText.empty() ? "" : " ") + (known != nullptr ? known->engineName : node);
    }
    // The request calls below act on the selected resource, so it is selected anew for each
    // request. A failure skips this request and the loop goes on with the next.
    if (!accepted(clearSelection()) || selectByName(name) != 0) {
      setRc(RC_OH_NO);
      continue;
    }
    static const long bases[] = {0x01720000, 0x02720000, 0x03720000};
    // Priorities 0 to 2 pick a base and anything larger falls back to 0x00720000. The source then
    // adds its own step, so priority 1 from "automation" gives 0x02720000 + 0x4000 = 0x02724000.
    // An unrecognised source adds nothing and is filed as "UNKNOWN".
    long priority = request.priority <= 2 ? bases[request.priority] : 0x00720000;
    const char *source = "UNKNOWN";
    if (strcasecmp(request.source.c_str(), "ExtSched") == 0) {
      priority += 0x2000;
      source = "ExtSched";
    } else if (strcasecmp(request.source.c_str(), "Automation") == 0) {
      priority += 0x4000;
      source = "Automation";
    } else if (strcasecmp(request.source.c_str(), "Operator") == 0) {
      priority += 0x8000;
      source = "Operator";
    }
    // The computed value replaces the small input number. The same vector must therefore not go
    // through this step twice: 0x02724000 is above 2 and would end up with the fallback base.
    request.priority = static_cast<std::uint32_t>(priority);
    // Locks don't become a status request. They go through the lock counter, with true because the
    // global lock is not to be taken here; for lockResource that also adds the force variable.
    if (request.action == REQUEST_LOCK) {
      if (request.withdraw)
        unlockResource(name, true);
      else
        lockResource(name, true);
      continue;
    }
    // A move given by command without target nodes gets its list from the engine: from the group
    // to its members, from those to what they run on, filtered to nature 32, the value
    // makeResource gives nodes. Moves taken over during a configuration pass keep an empty list.
    if (request.action == REQUEST_MOVE && !request.withdraw && nodeText.empty() && given != nullptr) {
      Zel_RelSpec hasMember{"HasMember", 0};
      Zel_RelSpec runsOn{"RunsOn", 0};
      Zel_RelSpec_Array first{1, &hasMember};
      Zel_RelSpec_Array second{1, &runsOn};
      Zel_Num_Variable nature{"resource/nature", 32};
      Zel_Num_Variable_Array filter{1, &nature};
      note("Zel_Ins_Add_By_Relationship", "HasMember", iv_pKarve->Zel_Ins_Add_By_Relationship(1, 0, &first));
      note("Zel_Ins_Add_By_Relationship", "RunsOn", iv_pKarve->Zel_Ins_Add_By_Relationship(1, 0, &second));
      note("Zel_Ins_Filter_By_Variable_Values", "resource/nature",
           iv_pKarve->Zel_Ins_Filter_By_Variable_Values(&filter));
      // The lambda captures nothing and receives nodeText through the data pointer.
      iv_pKarve->forEachSelectedResource(
          [](ZelResource *selected, void *data) {
            std::string &text = *static_cast<std::string *>(data);
            text += (text.empty() ? "" : " ") + std::string(selected->getId().getText());
            return 0;
          },
          &nodeText);
      // The relationship steps have changed the selection, so the group is selected again before
      // the request is added.
      if (!accepted(clearSelection()) || selectByName(name) != 0) {
        setRc(RC_OH_NO);
        continue;
      }
    }
    if (!nodeText.empty()) addVariable("nodelist", nodeText);
    std::vector<Zel_Variable> variables;
    // The variables hold pointers into names and texts. They are built after the last addVariable,
    // because a further push_back could reallocate the vectors and leave the pointers dangling.
    for (std::size_t i = 0; i < names.size(); ++i) variables.push_back({names[i].c_str(), 1, texts[i].c_str()});
    if (request.withdraw) {
      // The request is found by the same canonical source string that addRequest was given, so a
      // withdrawal reaches it however the caller spelled the letter case.
      if (removeRequest("desiredStatus", source) != 0) setRc(RC_OH_NO);
    } else if (request.action == REQUEST_START || request.action == REQUEST_STOP) {
      if (addRequest("desiredStatus", source, "Request Online", request.action == REQUEST_START ? 8 : 4, priority,
                     0x40000100, variables) != 0)
        setRc(RC_OH_NO);
    } else if (request.action == REQUEST_MOVE) {
      // Moving anything but a group ends the whole step: requests after this one are not handled
      // and no evaluation follows. The other errors in this loop let it continue.
      if (res.kind != Kind::Group) {
        setRc(RC_NOGO);
        return;
      }
      if (addRequest("desiredMove", source, "Request Online", 2, priority, 0x40000100, variables) != 0)
        setRc(RC_OH_NO);
    } else {
      setRc(RC_OH_NO);
    }
  }
  // Requests the configuration pass takes from the object are evaluated when the pass ends.
  if (given != nullptr) evaluate();
}

KarvRc BridgeReplay::modifyAttrRequests(const std::string &object, std::vector<Request> requests) {
  startCommand(__func__, false);
  modifyAttrRequestsStep(this->object(object), &requests);
  return iv_rc;
}

KarvRc BridgeReplay::setSuspended(const std::string &object, bool suspended) {
  startCommand(__func__, false);
  ZelResource *engine = resource(object);
  if (engine == nullptr) {
    setRc(RC_NOGO);
    return iv_rc;
  }
  engine->setVar("flag/suspended", suspended ? 1 : 0, suspended ? "Recovery suspended" : "Recovery resumed");
  return iv_rc;
}

KarvRc BridgeReplay::modifyAttrSubscriptionList(const std::string &object, std::vector<Subscription> subscriptions) {
  startCommand(__func__, false);
  ReplayObject &res = this->object(object);
  res.subscriptions = std::move(subscriptions);
  // This is the overload on the model object. true makes it open and complete its own
  // configuration, as no pass is running around this command.
  modifyAttrSubscriptionList(res, true);
  return iv_rc;
}

KarvRc BridgeReplay::modifyAttrRGExcludeList(const std::string &group, const std::vector<std::string> &nodes) {
  startCommand(__func__, false);
  ReplayObject &res = object(group);
  if (res.kind != Kind::Group) {
    setRc(RC_NOGO);
    return iv_rc;
  }
  // The list is kept in the model because makeResource applies it again whenever the group is
  // refreshed.
  res.excludedNodes = nodes;
  modifyAttrRGExcludeListStep(res);
  return iv_rc;
}

// The members are excluded for the length of one evaluation: the list is set, the engine
// evaluated, and the list emptied again. The equivalency's stored members in the model are not
// touched.
KarvRc BridgeReplay::initiateFailover(const std::string &equivalency, const std::vector<std::string> &removed) {
  startCommand(__func__, false);
  ReplayObject &eqv = object(equivalency);
  ZelResource *engine = engineOf(eqv);
  if (engine == nullptr) return iv_rc;
  std::string text;
  for (const std::string &member : removed) text += (text.empty() ? "" : " ") + engineName(member);
  auto select = [&] {
    if (!accepted(clearSelection()) || selectByName(eqv.engineName) != 0) setRc(RC_OH_NO);
    return iv_rc == RC_OK;
  };
  if (!select()) return iv_rc;
  engine->setVar("resource/exclude/list", static_cast<long>(removed.size()), text.empty() ? nullptr : text.c_str());
  evaluate();
  if (select()) engine->setVar("resource/exclude/list", 0, nullptr);
  return iv_rc;
}

// Tree commands.

KarvRc BridgeReplay::testTree(const std::string &group) {
  if (!startCommand(__func__, true)) return iv_rc;
  ZelResource *engine = resource(group);
  if (engine == nullptr) {
    setRc(RC_SNO);
    return iv_rc;
  }
  if (evaluate() != 0) {
    setRc(RC_OH_NO);
    return iv_rc;
  }
  // The listed observed states turn the result into RC_NOGO; with other values the result stays as
  // it was. The evaluation above comes first so that the state is current.
  switch (engine->getVarInt("status/observed")) {
    case 256:
    case 512:
    case 1024:
    case 2048:
    case 4096:
    case 8192: setRc(RC_NOGO); break;
    default: break;
  }
  return iv_rc;
}

KarvRc BridgeReplay::deactivateTree(const std::string &group) {
  if (!startCommand(__func__, true)) return iv_rc;
  selectResource(object(group));
  // The request is filed as "desiredStatus" from "tolva", the pair cancelTree removes by.
  // updateRGAttr files the group's nominal request under the same pair, so a change to either name
  // has to be made in all three places.
  if (iv_rc == RC_OK && addRequest("desiredStatus", "tolva", "Deactivate Tree", 4, 0x02720000, 0x100, {}) != 0)
    setRc(RC_OH_NO);
  return iv_rc;
}

KarvRc BridgeReplay::cancelTree(const std::string &group) {
  if (!startCommand(__func__, true)) return iv_rc;
  selectResource(object(group));
  if (iv_rc == RC_OK && removeRequest("desiredStatus", "tolva") != 0) setRc(RC_OH_NO);
  return iv_rc;
}

// The reset request exists for one evaluation: it is added, evaluated and removed. The node is
// identified by the pointer text modelObject gave it. The resource is selected again before the
// removal, since removeRequest names no resource and works on the selection.
void BridgeReplay::resetResource(ReplayObject &res, ReplayObject &node) {
  selectResource(res);
  if (iv_rc != RC_OK) return;
  if (addRequest("reset", "tolva", "Reset Tree", 1, 0x03720000, 0x100, {{"request/reset/node", 0, node.pointer.c_str()}}) !=
      0) {
    setRc(RC_OH_NO);
    return;
  }
  if (evaluate() != 0) {
    setRc(RC_OH_NO);
    return;
  }
  selectResource(res);
  if (iv_rc == RC_OK && removeRequest("reset", "tolva") != 0) setRc(RC_OH_NO);
}

KarvRc BridgeReplay::resetTree(const std::string &group, const std::string &node) {
  if (!startCommand(__func__, true)) return iv_rc;
  resetResource(object(group), object(node));
  return iv_rc;
}

// Locks.

std::uint32_t BridgeReplay::incrementLock(ZelResource &top) {
  // The new count is returned so that a caller can recognise the first holder by 1.
  const std::uint32_t count = top.getVarInt("lock/count") + 1;
  top.setVarInt("lock/count", count);
  return count;
}

std::uint32_t BridgeReplay::decrementLock(ZelResource &top) {
  const std::uint32_t count = top.getVarInt("lock/count") - 1;
  top.setVarInt("lock/count", count);
  return count;
}

// An unlock counts down only a tree that someone holds: below 0 the count would wrap, and
// the next lock would count 0, add no lock request, and still report the tree locked.
bool BridgeReplay::releaseLock(ZelResource &top) {
  return top.getVarInt("lock/count") > 0 && decrementLock(top) == 0;
}

// Marks the tree with the running cycle and tells whether it bore that mark already. In cycle 7 a
// tree last marked 6 yields false and is marked 7; a second mention in the same list then yields
// true and is not counted again.
bool BridgeReplay::lockAlreadyChecked(ZelResource &top) {
  const std::uint32_t checked = top.getVarInt("lock/check");
  top.setVarInt("lock/check", iv_lockCycle);
  return checked == static_cast<std::uint32_t>(iv_lockCycle);
}

// The engine request belongs to the first holder; later ones just raise the count. noGlobalLock is
// for calls from modifyAttrRequestsStep, and it also makes the request a forced one.
KarvRc BridgeReplay::lockResource(const std::string &reference, bool noGlobalLock) {
  startCommand(__func__, false);
  const bool took = !noGlobalLock;
  if (took && !obtainLock()) return iv_rc;
  // Releases the global lock when this command took it and returns the command's result.
  auto release = [&] {
    if (took && iv_pKarve->ReleaseLock() != 0) setRc(RC_OH_NO);
    return iv_rc;
  };
  syncConfig();
  if (iv_rc != RC_OK) {
    setRc(RC_OH_NO);
    return release();
  }
  ReplayObject &res = object(reference);
  ZelResource *engine = iv_pKarve->findResource(res.engineName.c_str());
  // A count above 1 means the tree is already locked, so the count alone records this holder. A
  // resource the engine doesn't know is left alone and the result stays as it is.
  if (engine == nullptr || incrementLock(*engine) > 1) return release();
  selectResource(res);
  if (iv_rc != RC_OK) {
    release();
    decrementLock(*engine);
    return iv_rc;
  }
  std::vector<Zel_Variable> variables;
  if (noGlobalLock) variables.push_back({"request/lock/force", 1, "Force"});
  if (addRequest("lock", "tolva", "Test and grant order lock", 1, 0, 0, variables) != 0) {
    setRc(RC_OH_NO);
    // The count was raised before the request was made, so it is taken back when the request can't
    // be added; otherwise the next lock would count 2 and add no request.
    decrementLock(*engine);
    return release();
  }
  if (evaluate() != 0) {
    setRc(RC_OH_NO);
    return release();
  }
  if (engine->getVarInt("lock/status") != 1) {
    // A lock status other than 1 is a refusal. This holder's count is undone, the request goes
    // with the last count, and the caller gets RC_NOGO.
    if (decrementLock(*engine) == 0 && removeRequest("lock", "tolva") != 0) {
      setRc(RC_OH_NO);
      return release();
    }
    setRc(RC_NOGO);
  }
  return release();
}

KarvRc BridgeReplay::unlockResource(const std::string &reference, bool noGlobalLock) {
  startCommand(__func__, false);
  const bool took = !noGlobalLock;
  if (took && !obtainLock()) return iv_rc;
  syncConfig();
  if (iv_rc != RC_OK) setRc(RC_OH_NO);
  ReplayObject &res = object(reference);
  ZelResource *engine = iv_pKarve->findResource(res.engineName.c_str());
  // The request is removed when the last holder leaves: from count 2 the unlock leaves 1 and the
  // request stays, from 1 it reaches 0 and the request goes. After a failed synchronisation
  // nothing is counted.
  if (iv_rc == RC_OK && engine != nullptr && releaseLock(*engine)) {
    selectResource(res);
    if (iv_rc == RC_OK && removeRequest("lock", "tolva") != 0) setRc(RC_OH_NO);
  }
  if (took && iv_pKarve->ReleaseLock() != 0) setRc(RC_OH_NO);
  return iv_rc;
}

// Returns the trees whose engine request has to change: when locking those whose count rose to 1,
// when unlocking those whose count fell to 0. The new cycle number lets a tree listed twice count
// once. Trees the engine doesn't know are passed over without an error.
std::vector<ReplayObject *> BridgeReplay::countTrees(const std::vector<std::string> &groups, bool lock) {
  ++iv_lockCycle;
  std::vector<ReplayObject *> counted;
  for (const std::string &group : groups) {
    if (iv_rc != RC_OK) break;
    ReplayObject &top = object(group);
    ZelResource *engine = iv_pKarve->findResource(top.engineName.c_str());
    if (engine == nullptr || lockAlreadyChecked(*engine)) continue;
    if (lock ? incrementLock(*engine) == 1 : releaseLock(*engine)) counted.push_back(&top);
  }
  return counted;
}

KarvRc BridgeReplay::lockTrees(const std::vector<std::string> &groups) {
  startCommand(__func__, false);
  if (!obtainLock()) return iv_rc;
  // Releases the global lock and returns the command's result.
  auto release = [&] {
    if (iv_pKarve->ReleaseLock() != 0) setRc(RC_OH_NO);
    return iv_rc;
  };
  syncConfig();
  if (iv_rc != RC_OK) {
    setRc(RC_OH_NO);
    return release();
  }
  const std::vector<ReplayObject *> locked = countTrees(groups, true);
  // An empty result means that no tree needs a new request, for instance because all were locked
  // before.
  if (locked.empty()) return release();
  selectTrees(locked);
  if (iv_rc != RC_OK) return release();
  // One request and one evaluation serve all selected trees together.
  if (addRequest("lock", "tolva", "Test and grant order lock", 1, 0, 0, {}) != 0 || evaluate() != 0) {
    setRc(RC_OH_NO);
    return release();
  }
  for (ReplayObject *top : locked) {
    if (iv_rc != RC_OK) break;
    ZelResource *engine = iv_pKarve->findResource(top->engineName.c_str());
    if (engine == nullptr) {
      setRc(RC_SNO);
      return release();
    }
    if (engine->getVarInt("lock/status") != 1) setRc(RC_NOGO);
  }
  if (iv_rc == RC_NOGO) {
    std::vector<std::string> undo;
    // These are engine names, not the names the caller gave, so object() has to resolve both
    // forms.
    for (ReplayObject *top : locked) undo.push_back(top->engineName);
    // unlockTrees obtains the global lock again while this command still holds it, and releases
    // its own hold. If the undo fails, its code is returned in place of the refusal.
    const KarvRc undone = unlockTrees(undo);
    if (undone != RC_OK) {
      release();
      return undone;
    }
    // unlockTrees shares iv_rc and has left RC_OK there, so the refusal is put back by hand before
    // the lock is released.
    iv_rc = RC_NOGO;
  }
  return release();
}

KarvRc BridgeReplay::unlockTrees(const std::vector<std::string> &groups) {
  startCommand(__func__, false);
  if (!obtainLock()) return iv_rc;
  syncConfig();
  if (iv_rc != RC_OK) setRc(RC_OH_NO);
  const std::vector<ReplayObject *> unlocked = countTrees(groups, false);
  if (iv_rc == RC_OK && !unlocked.empty()) {
    selectTrees(unlocked);
    if (iv_rc == RC_OK && removeRequest("lock", "tolva") != 0) setRc(RC_OH_NO);
  }
  if (iv_pKarve->ReleaseLock() != 0) setRc(RC_OH_NO);
  return iv_rc;
}

}  // namespace bridge_replay
