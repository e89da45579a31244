/*
 * Runs one binder pass: bindResources grows the engine's binding collection until it holds the
 * related resources too, copies them and their relationships into flat records, has the solver
 * work on those, and writes statuses, usage counts and chosen relationships back. The relationship
 * callbacks come in phases that depend on each other: expansion fixes the set of resources,
 * counting sizes the relationship array, and setup links the records by pointer. Until the pass
 * ends, the record and relationship arrays must not be resized, because lists, lookup map and
 * solver all point into them.
 */
#include "engine/binder/BindResources.h"

#include "engine/binder/BinderDiscovery.h"
#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderRelationshipNames.h"
#include "engine/binder/BinderScope.h"
#include "engine/binder/BinderSolve.h"
#include "engine/binder/BinderTrace.h"
#include "engine/binder/NameList.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zelbind {

namespace {

BinderEngine *g_engine = nullptr;

constexpr long NEWER_CODE_LEVEL_ABOVE = 7;
// Arena blocks per record of a run beyond the default limit: large problems get room in
// proportion to their size.
constexpr std::size_t RECORDS_PER_BLOCK = 64;

using EngineScope = BinderScope<BinderEngine, binderEngine, setBinderEngine>;

// Only a group (8) looks at the constraint, so nature 8 with constraint 4 gives NATURE_GROUP |
// NATURE_ANTI_AFFINITY. Groups and nodes never start with NATURE_FREE, and an unknown nature
// yields no bits.
long nature_bits(long natureValue, long constraintValue) {
  switch (natureValue) {
    case 1: return NATURE_FIXED | NATURE_FREE;
    case 2: return NATURE_FLOATING | NATURE_FREE;
    case 4: return NATURE_CONCURRENT | NATURE_FREE;
    case 8: {
      long bits = NATURE_GROUP;
      if (constraintValue == 1) bits |= NATURE_COLLOCATED;
      else if (constraintValue == 2) bits |= NATURE_AFFINITY;
      else if (constraintValue == 4) bits |= NATURE_ANTI_AFFINITY;
      else if (constraintValue == 8) bits |= NATURE_ANTI_COLLOCATED;
      return bits;
    }
    case 16: return NATURE_EQUIVALENCY | NATURE_FREE;
    case 32: return NATURE_NODE;
    default: return 0;
  }
}

void set_status(BinderEngine &engine, ZelResource *res, long status) {
  engine.setVariable(res, var::BindingStatus, status, engine.bindingStatusText(status));
}

// A bound group in move whose first membership still has to be actualized gives way.
void sacrifice_moving_group(resource_structure &record) {
  if (!record.move_origin) return;
  for (const relationship *rel = record.rels_out; rel; rel = rel->next_out) {
    // Other relationship kinds are skipped. The first membership found decides: a fixed member
    // reached first leaves the status as it is, even if a bind membership follows.
    const bool fixedMember = rel->reltype == REL_HAS_MEMBER && rel->supporting->nature == NATURE_FIXED;
    if (!fixedMember && rel->reltype != REL_BIND_HAS_MEMBER) continue;
    if (rel->reltype == REL_BIND_HAS_MEMBER && record.binding_status == BINDING_BOUND)
      record.binding_status = BINDING_SACRIFICED;
    return;
  }
}

// The order outstanding is an online ("order/automation/outstanding" 4) that the daemon
// accepted ("order/automation/progress" 2).
constexpr long ORDER_ONLINE = 4;
constexpr long PROGRESS_ACCEPTED = 2;

// Both variables have to match; an online order still without the accepted progress does not
// count.
bool online_accepted(BinderEngine &engine, ZelResource *res) {
  return engine.getVariable(res, var::OrderOutstanding) == ORDER_ONLINE &&
         engine.getVariable(res, var::OrderProgress) == PROGRESS_ACCEPTED;
}

// The comparison is strict: level 7 still counts as old and 8 as newer. Without a "Cluster"
// resource the answer is false.
bool newer_code_level(BinderEngine &engine) {
  ZelResource *cluster = engine.locateResource("Cluster");
  return cluster && engine.getVariable(cluster, var::AttributeCodeVersion) > NEWER_CODE_LEVEL_ABOVE;
}

// Walks the list that create_actualized built. At the older level each entry becomes an engine
// relationship; at the newer level no relationship is added and both ends only get the chosen
// flag.
void actualize_in_engine(BinderEngine &engine, const binding_problem *bp) {
  engine.beginBinderRelationships();
  const bool newer = newer_code_level(engine);
  for (const relationship *rel = bp->act_rels; rel; rel = rel->next_act) {
    const char *name = actualizedRelId(rel->reltype, rel->relcond);
    if (!newer) {
      // A kind without an actualized name is left out of the engine.
      if (name) engine.addRelationship(rel->dependent->resZEL, name, rel->supporting->resZEL);
    } else {
      engine.setVariable(rel->dependent->resZEL, var::ChosenFlag, 1, nullptr);
      engine.setVariable(rel->supporting->resZEL, var::ChosenFlag, 1, nullptr);
      btrace("-- SET FLAG: ");
    }
    btrace("-- Actualize rel: ", rel->dependent->name, " -> ", name, " -> ", rel->supporting->name);
  }
  engine.endBinderRelationships();
}

void write_results(BinderEngine &engine, std::vector<resource_structure> &records, bool newer) {
  for (resource_structure &record : records) {
    sacrifice_moving_group(record);
    // Must run before set_status below, since it compares the new status with the one the engine
    // still holds. Only a resource going from a held to a released status loses its bind
    // relationships.
    if (newer && (record.binding_status & BINDING_RELEASED_MASK) &&
        (engine.getVariable(record.resZEL, var::BindingStatus) & BINDING_HELD_MASK))
      engine.unbindRels(record.resZEL);
    set_status(engine, record.resZEL, record.binding_status);
    // The usage tried out in this pass is added to the count read at the start, so 2 in use plus 1
    // tried is stored as 3.
    engine.setVariable(record.resZEL, var::UsageCount, record.usage_count + record.usage_test, nullptr);
  }
}

}  // namespace

void setBinderEngine(BinderEngine *engine) { g_engine = engine; }
BinderEngine *binderEngine() { return g_engine; }

// Returns 1 on every path, also when the relationship is ignored. Besides queuing the partner, it
// may mark a resource as excluded from a node, which fill_bind_record reads later in the pass.
int expandForwardRelsForBinder(const char *relName, ZelResource *partner, ZelResource *res) {
  BinderEngine *engine = binderEngine();
  long reltype, relcond, order;
  ZEL_BOOL mandatory;
  if (!engine || !partner || !parseRelForBinder(relName, reltype, relcond, order, mandatory)) return 1;
  ZelResource *node = nullptr;
  ZelResource *marked = nullptr;
  // For a select relationship the node is where the partner runs and the partner gets marked; for
  // RunsOn the partner is itself the node and the source resource gets marked.
  if (reltype == REL_SELECT) {
    node = engine->runsOn(partner);
    marked = partner;
  } else if (reltype == REL_RUNS_ON) {
    node = partner;
    marked = res;
  }
  // The activity check and the move variables are those of the source resource, even when the
  // partner is the one to be marked. An active source excludes nothing.
  if (node && !(engine->getVariable(res, var::ObservedStatus) & OBSERVED_ACTIVE_MASK)) {
    const char *nodeId = engine->resourceId(node);
    const char *moveList = engine->getVariable(res, var::TolvaInMoveScope) == 2
                               ? engine->getVariableText(res, var::TolvaMoveNodeList)
                               : nullptr;
    if ((moveList && name_list_contains(moveList, nodeId)) || engine->hasTolvaGroupExcludedNode(res, nodeId))
      set_status(*engine, marked, BINDING_EXCLUDED);
  }
  // An excluded partner is queued as well, so it still gets a record and takes part with its
  // changed status.
  engine->addForBinding(partner);
  return 1;
}

int expandBackwardRelsForBinder(const char *relName, ZelResource *partner) {
  BinderEngine *engine = binderEngine();
  long reltype, relcond, order;
  ZEL_BOOL mandatory;
  if (engine && partner && parseRelForBinder(relName, reltype, relcond, order, mandatory) && reltype != REL_RUNS_ON)
    engine->addForBinding(partner);
  return 1;
}

// Gives an upper bound for setupRelsForBinder, which applies the same parse test but also drops
// relationships whose partner has no record.
int countRelsForBinder(const char *relName, unsigned &counter) {
  long reltype, relcond, order;
  ZEL_BOOL mandatory;
  if (parseRelForBinder(relName, reltype, relcond, order, mandatory)) counter++;
  return 1;
}

// The map compares pointers, not text, so an equal string at another address is not found. Callers
// must pass the id as resourceId returns it.
resource_structure *locateBindResource(const char *id, const SetupRelsForBinderContext &context) {
  auto it = context.byId.find(id);
  return it == context.byId.end() ? nullptr : it->second;
}

// Takes the next free record, fills it and links it into the lists of both ends. It needs
// context.pDependentBindRes to be set to the record being read.
int setupRelsForBinder(const char *relName, const char *partnerId, SetupRelsForBinderContext &context) {
  long reltype, relcond, order;
  ZEL_BOOL mandatory;
  if (!parseRelForBinder(relName, reltype, relcond, order, mandatory) || context.relsLeft == 0) return 1;
  resource_structure *target = locateBindResource(partnerId, context);
  if (!target) return 1;
  relationship *rel = context.pBindRel;
  *rel = relationship{};
  rel->supporting = target;
  rel->dependent = context.pDependentBindRes;
  rel->reltype = reltype;
  rel->relcond = relcond;
  rel->order = order;
  rel->mandatory = mandatory;
  // Both lists are extended at the front, so they run in the reverse of the order in which the
  // engine reported the relationships.
  rel->next_out = rel->dependent->rels_out;
  rel->dependent->rels_out = rel;
  rel->next_in = target->rels_in;
  target->rels_in = rel;
  // A resource that is a member of something or selected by something is no longer free-standing.
  if ((target->nature & NATURE_FREE) &&
      (reltype == REL_HAS_MEMBER || reltype == REL_BIND_HAS_MEMBER || reltype == REL_SELECT))
    target->nature &= ~NATURE_FREE;
  // The cursor moves only for a relationship that was really linked; skipped ones use up no
  // record.
  context.pBindRel++;
  context.relsLeft--;
  return 1;
}

void fill_bind_record(BinderEngine &engine, ZelResource *res, resource_structure &record) {
  // The reset matters because the nature bits below are only ORed in.
  record = resource_structure{};
  record.name = engine.resourceId(res);
  record.resZEL = res;
  record.observed_status = engine.getVariable(res, var::ObservedStatus);
  // An online the daemon accepted may start the resource before it reports: it counts as
  // starting, so that nothing it must not share a node with is placed beside it meanwhile.
  if ((record.observed_status & OBSERVED_OFFLINE_MASK) && online_accepted(engine, res))
    record.observed_status = OBSERVED_STARTING;
  const long requiredOnline = engine.getVariable(res, var::RequiredOnline);
  record.desired_status = engine.getVariable(res, var::DesiredStatus);
  // A desired status of 2 is turned into 1 when the resource is required online.
  if (record.desired_status == 2 && requiredOnline == 2) record.desired_status = 1;
  record.binding_status = engine.getVariable(res, var::BindingStatus);
  // Picks up the mark set by expandForwardRelsForBinder. It replaces the observed status, also a
  // STARTING set above, before the busy test below looks at it.
  if (record.binding_status == BINDING_EXCLUDED) {
    record.binding_status = BINDING_UNWANTED;
    record.observed_status = OBSERVED_STAND_BY;
  }
  if (engine.getVariable(res, var::ResourceDisallowed) != 0) record.nature |= NATURE_DISALLOWED;
  if (engine.getVariable(res, var::ResourceControllable) == 1) record.nature |= NATURE_UNCONTROLLABLE;
  const long natureValue = engine.getVariable(res, var::ResourceNature);
  record.nature |= nature_bits(natureValue, natureValue == 8 ? engine.getVariable(res, var::BindingConstraint) : 0);
  record.priority = engine.getVariable(res, var::BindingPriority);
  // A busy resource gets an advantage over idle ones: priority 5 becomes 15. With
  // TolvaMembersUnbound at 2 the bonus is withheld.
  if (engine.getVariable(res, var::TolvaMembersUnbound) != 2 && (record.observed_status & OBSERVED_BUSY_MASK))
    record.priority += 10;
  record.selPol = engine.getVariable(res, var::BindingPolicy);
  record.usage_limit = engine.getVariable(res, var::UsageLimit);
  record.usage_count = engine.getVariable(res, var::UsageCount);
  record.excluded = static_cast<ZEL_BOOL>(engine.getVariable(res, var::ExcludedFlag));
  record.mandatory = static_cast<ZEL_BOOL>(engine.getVariable(res, var::BindingMandatory));
  // The low 32 bits are read as a signed number, so a stored 0xFFFFFFFF counts as -1 and marks a
  // move origin.
  record.move_origin = static_cast<std::int32_t>(engine.getVariable(res, var::TolvaMove)) < 0 ? 1 : 0;
  record.required_online = requiredOnline == 2 ? 1 : 0;
}

void bindResources(BinderEngine &engine) {
  // The expansion callbacks and the actualization code get the engine from binderEngine(), so the
  // scope has to exist before the first of them runs.
  EngineScope scope(&engine);
  // The size is read again on each turn because the callbacks append partners; the loop ends once
  // every added resource has been expanded too.
  for (std::size_t k = 0; k < engine.bindingCollectionSize(); ++k) {
    ZelResource *res = engine.bindingCollectionElement(k);
    engine.forEachRelationshipPartner(res, FORWARD, nullptr, [&](const char *relName, ZelResource *partner) {
      expandForwardRelsForBinder(relName, partner, res);
    });
    // The backward expansion never follows "RunsOn": its links, every resource on a node, are
    // not walked at all.
    engine.forEachRelationshipPartner(res, BACKWARD, "RunsOn", [&](const char *relName, ZelResource *partner) {
      expandBackwardRelsForBinder(relName, partner);
    });
  }
  const std::size_t count = engine.bindingCollectionSize();
  std::vector<resource_structure> records(count);
  unsigned relCount = 0;
  bool anyMoveOrigin = false;
  for (std::size_t k = 0; k < count; ++k) {
    ZelResource *res = engine.bindingCollectionElement(k);
    engine.forEachRelationshipPartner(res, FORWARD, nullptr,
                                      [&](const char *relName, ZelResource *) { countRelsForBinder(relName, relCount); });
    fill_bind_record(engine, res, records[k]);
    anyMoveOrigin = anyMoveOrigin || records[k].move_origin;
  }
  // From here on the records carry the resource pointers, so the collection is no longer needed.
  engine.clearBindingCollection();

  std::vector<relationship> rels(relCount);
  SetupRelsForBinderContext context{rels.data(), rels.size(), static_cast<unsigned>(count), records.data(), nullptr, {}};
  // Filled completely before any relationship is set up, because a partner may have a later record
  // than its dependent.
  for (resource_structure &record : records) context.byId.emplace(record.name, &record);
  // A separate pass after all records are filled: setup clears NATURE_FREE on targets, and a later
  // fill_bind_record would undo that.
  for (resource_structure &record : records) {
    context.pDependentBindRes = &record;
    engine.forEachRelationshipPartner(record.resZEL, FORWARD, nullptr, [&](const char *relName, ZelResource *partner) {
      setupRelsForBinder(relName, engine.resourceId(partner), context);
    });
  }

  // With 4000 resources and 8800 relationships this asks for 12800 / 64 = 200 blocks; the default
  // applies when it is larger.
  set_binder_block_limit(std::max(DEFAULT_BINDER_BLOCK_LIMIT, (count + relCount) / RECORDS_PER_BLOCK));
  binding_problem *bp = binder_discovery(records.data(), static_cast<long>(count));
  const int ok = binder_resolve(bp);
  // After a failed solve the engine keeps its old statuses, except that move origins are written
  // as sacrificed.
  if (!ok) {
    if (anyMoveOrigin)
      for (resource_structure &record : records)
        if (record.move_origin) set_status(engine, record.resZEL, BINDING_SACRIFICED);
  } else {
    // Relationships go in before the statuses, and both steps need bp and the records, so the
    // release calls come last.
    actualize_in_engine(engine, bp);
    write_results(engine, records, newer_code_level(engine));
  }
  free_bp(bp);
  free_binder_mem();
}

}  // namespace zelbind
