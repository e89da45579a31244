// Managed relationships as engine relationships under the names the engine's relationship
// classes and the binder read, and the verification of trees.
#include <cstring>
#include <memory>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/ManagedRelationship.h"
#include "daemon/model/Root.h"
#include "engine/facade/Zel_KARVE.h"

// Builds a name as optional prefix, word and condition suffix. With is_agg, types from STARTAFTER
// up get "bind/", so words[6] with condition 1 gives "bind/StartsAfter/IfOnline", while lower
// types have the same name either way. Entries 7 and 8 share one word. A type above FORCEDOWN sets
// RC_SNO and gets no word, so callers must test my_rc before they use the name.
std::string TOLVA_KARV::makeRelName(bool is_agg, uint32_t rel_type, uint32_t rel_cond) {
  static const char *const words[] = {"None",        "Collocated",  "AntiCollocated", "Affinity",
                                      "AntiAffinity", "IsStartable", "StartsAfter",    "DependsOn",
                                      "DependsOn",   "StopsAfter",  "ForceDown"};
  static const char *const suffixes[] = {"", "/IfOnline", "/IfOffline", "/IfNotOnline", "/IfNotOffline"};
  std::string name;
  if (rel_type > FORCEDOWN) {
    setRc(RC_SNO);
    log("MakeRelName: Called for unknown rel type", static_cast<long>(rel_type));
  } else {
    if (is_agg && rel_type >= STARTAFTER) name = "bind/";
    name += words[rel_type];
  }
  // The bound keeps the index inside suffixes; a condition above IFNOTOFFLINE adds nothing and is
  // not an error.
  if (rel_cond <= IFNOTOFFLINE) name += suffixes[rel_cond];
  return name;
}

void TOLVA_KARV::makeRelationship(ManagedRelationship *rel, ResBase *res, const char *res_name, bool is_agg,
                                  uint32_t rtype, const uint32_t nodes[4]) {
  // DEPENDSON is entered as two relationships, DEPENDSONANY and then COLLOCATE, each through one
  // recursive call. The second is left out when the first fails.
  if (rtype == DEPENDSON) {
    makeRelationship(rel, res, res_name, is_agg, DEPENDSONANY, nodes);
    if (my_rc == RC_OK) makeRelationship(rel, res, res_name, is_agg, COLLOCATE, nodes);
    return;
  }
  const uint32_t cond = rel->getRelType().Cond;
  const std::string plain = makeRelName(false, rtype, cond);
  const std::string bound = makeRelName(true, rtype, cond);
  if (my_rc != RC_OK) {
    log("MakeRelationship: MakeRelName failed, rc", static_cast<long>(my_rc));
    return;
  }
  log("MakeRelationship: Processing relationship", plain.c_str());
  // The list is owned here and deleted on return; a null list means there is nothing to relate.
  std::unique_ptr<ResList> supporters(rel->getSupporters());
  if (supporters == nullptr) return;
  for (ResBase *supporter : *supporters) {
    if (my_rc != RC_OK) break;
    log("MakeRelationship: Supporting resource", supporter);
    std::unique_ptr<char[]> supName(getName(supporter));
    // The supporter is handed to makeResource before the relationship names it as its target.
    makeResource(supporter, nodes);
    // A supporter whose name is TOO_LONG gets no relationship; the loop goes on without an error.
    if (std::strcmp(supName.get(), TOO_LONG) == 0) continue;
    const ResKind kind = whatIs(supporter);
    const bool plainSupporter = kind == RESGROUP || kind == RELATIONSHIP || kind == FIXED_RESOURCE || kind == NODE;
    // The plain name is used only when is_agg is false and the supporter is a group, relationship,
    // fixed resource or node.
    const std::string &name = is_agg || !plainSupporter ? bound : plain;
    const char *names[] = {res_name};
    const Zel_String_Array array{1, names};
    int result = my_karve->Zel_Ins_Clear_Resource_Selection();
    const char *failure = nullptr;
    // Clearing may answer 0 or 4, but the two calls after it must answer 0. The selection is
    // rebuilt for each supporter, so that the relationship starts from res_name alone.
    if (result != 0 && result != 4)
      failure = "Clear_Resource_Selection failed";
    else if ((result = my_karve->Zel_Ins_Add_By_Name(&array)) != 0)
      failure = "Add_By_Name failed";
    else if ((result = my_karve->Zel_Ins_Add_Relationship(name.c_str(), supName.get())) != 0)
      failure = "Add_Relationship failed";
    if (failure != nullptr) {
      setRc(RC_OH_NO);
      log("MakeRelationship, Processing", res);
      log(failure, static_cast<long>(result));
      return;
    }
  }
}

KARV_RC TOLVA_KARV::verifyTree(Root *root, std::list<Problem *> &problems) {
  return verifyResource(root->getBase(), problems);
}

KARV_RC TOLVA_KARV::verifyResource(ResBase *, std::list<Problem *> &) { return RC_OK; }
