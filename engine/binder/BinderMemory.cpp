/*
 * Supplies the memory for the binder's records and builds, links and frees them. perm_mem cuts
 * pieces from large blocks, and take_record prefers a freed record of the same kind over a new
 * piece. The free functions put records back on their chains, while the blocks themselves are
 * released together by free_binder_mem. After that call every record and relationship handed out
 * is invalid, including those that resources still point to. The arena and the chains are
 * process-wide and have no locking.
 */
#include "engine/binder/BinderMemory.h"

#include "engine/binder/BinderConstraints.h"
#include "engine/binder/BinderDecisions.h"
#include "engine/binder/BinderPlacement.h"
#include "engine/binder/BinderTrace.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelbind {

// The size comes from REL_KIND_COUNT, so a kind added without a name here leaves a null pointer at
// the end.
const char *const relnames[REL_KIND_COUNT] = {
    "X",          "RunsOn",         "DependsOn",       "StartsAfter",   "HasMember",
    "Bind_DependsOn", "Bind_StartsAfter", "Bind_HasMember", "Collocated", "Affinity",
    "Anti_Collocated", "Anti_Affinity", "IsStartable",   "Select",        "StopsAfter",
    "ForceDown",  "Bind_StopsAfter", "Bind_ForceDown"};

namespace {

constexpr std::size_t ALIGNMENT = alignof(std::max_align_t);

// `open` is the next unused byte of the newest block and free_bytes is what remains behind it.
// limit and peak outlast free_binder_mem.
struct Arena {
  std::vector<void *> blocks;
  std::size_t limit = DEFAULT_BINDER_BLOCK_LIMIT;
  char *open = nullptr;
  std::size_t free_bytes = 0;
  std::size_t peak = 0;
};

Arena &arena() {
  static Arena a;
  return a;
}

// One free chain per record kind; a freed record is reused by the next constructor.
template <typename Record>
struct FreeChain {
  static Record *&head() {
    static Record *h = nullptr;
    return h;
  }
};

// A free record keeps the link to the next one in its own first bytes, so the head is moved on
// before the constructor overwrites them. Value initialization gives new and reused records the
// same zeroed start.
template <typename Record>
Record *take_record() {
  Record *&head = FreeChain<Record>::head();
  void *raw;
  if (head) {
    raw = head;
    head = *reinterpret_cast<Record **>(head);
  } else {
    raw = perm_mem(sizeof(Record));
    if (!raw) return nullptr;
  }
  return new (raw) Record{};
}

// Clears the record before storing the link, since the other order would wipe the link. No
// destructor runs, so whatever a record owns must be released by the caller first.
template <typename Record>
void chain_free(Record *r) {
  std::memset(static_cast<void *>(r), 0, sizeof(Record));
  *reinterpret_cast<Record **>(r) = FreeChain<Record>::head();
  FreeChain<Record>::head() = r;
}

// Whatever is left of the previous block is given up. On failure that block stays open, so a
// smaller request may still fit.
bool open_block() {
  Arena &a = arena();
  if (a.blocks.size() >= a.limit) return false;
  void *block = std::malloc(BINDER_BLOCK_SIZE);
  if (!block) return false;
  a.blocks.push_back(block);
  if (a.blocks.size() > a.peak) a.peak = a.blocks.size();
  a.open = static_cast<char *>(block);
  a.free_bytes = BINDER_BLOCK_SIZE;
  return true;
}

}  // namespace

void *perm_mem(std::size_t size) {
  Arena &a = arena();
  if (!a.open && !open_block()) return nullptr;
  if (size > BINDER_BLOCK_SIZE) return nullptr;
  // Rounding keeps the next piece aligned: with an alignment of 16, a request for 20 bytes takes
  // 32. The size test above comes first, so this sum cannot overflow.
  std::size_t rounded = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
  if (rounded > BINDER_BLOCK_SIZE) rounded = BINDER_BLOCK_SIZE;
  if (rounded > a.free_bytes && !open_block()) return nullptr;
  void *p = a.open;
  a.open += rounded;
  a.free_bytes -= rounded;
  return p;
}

void free_binder_mem() {
  Arena &a = arena();
  while (!a.blocks.empty()) {
    std::free(a.blocks.back());
    a.blocks.pop_back();
  }
  a.open = nullptr;
  a.free_bytes = 0;
  // The heads point into the blocks just released. A new record kind needs its line here, or
  // take_record would hand out freed memory in the next run.
  FreeChain<resource_list>::head() = nullptr;
  FreeChain<option_data>::head() = nullptr;
  FreeChain<option_table>::head() = nullptr;
  FreeChain<group_data>::head() = nullptr;
  FreeChain<constraint_table>::head() = nullptr;
  FreeChain<binding_problem>::head() = nullptr;
  FreeChain<contribution_structure>::head() = nullptr;
}

void set_binder_block_limit(std::size_t blocks) { arena().limit = blocks; }
std::size_t binder_block_limit() { return arena().limit; }
std::size_t binder_blocks_in_use() { return arena().blocks.size(); }
std::size_t binder_blocks_peak() { return arena().peak; }

resource_list *new_rl(resource_structure *res) {
  if (!res) return nullptr;
  resource_list *rl = take_record<resource_list>();
  if (rl) rl->resource = res;
  return rl;
}

void free_rl(resource_list *rl) {
  while (rl) {
    resource_list *next = rl->next;
    chain_free(rl);
    rl = next;
  }
}

int find_resource(const resource_list *rl, const resource_structure *res) {
  if (!res) return 0;
  for (; rl; rl = rl->next)
    if (rl->resource == res) return 1;
  return 0;
}

// Returns the node that holds res, whether found or appended. The list must have a first node
// already, made with new_rl; null also means that memory ran out.
resource_list *add_reslist(resource_list *rl, resource_structure *res) {
  if (!rl || !res) return nullptr;
  for (;; rl = rl->next) {
    if (rl->resource == res) return rl;
    if (!rl->next) break;
  }
  rl->next = new_rl(res);
  return rl->next;
}

option_data *new_od(resource_structure *res, resource_structure *loc) {
  if (!res || !loc) return nullptr;
  option_data *od = take_record<option_data>();
  if (!od) return nullptr;
  od->resource = res;
  od->location = loc;
  od->sequence = -1;
  return od;
}

void free_od(option_data *od) {
  while (od) {
    option_data *next = od->next;
    // Contributions go first, because chain_free wipes the pointer that leads to them.
    contribution_structure *c = od->contributions;
    while (c) {
      contribution_structure *cn = c->next;
      free_contribution(c);
      c = cn;
    }
    chain_free(od);
    od = next;
  }
}

// Points the resource at its new table but does not chain the table into the problem; that is left
// to the caller. bp->mra must be filled.
option_table *new_ot(binding_problem *bp, long index) {
  if (!bp || !bp->mra || index < 0 || index >= bp->num_res) return nullptr;
  option_table *ot = take_record<option_table>();
  if (!ot) return nullptr;
  ot->master_index = index;
  ot->unique = 1;
  ot->sequence = -1;
  ot->resource = bp->mra[index]->resource;
  ot->resource->option = ot;
  return ot;
}

void free_ot(option_table *ot) {
  while (ot) {
    option_table *next = ot->next;
    // Cleared only if it still names this table, as a later new_ot for the same resource may have
    // replaced it.
    if (ot->resource && ot->resource->option == ot) ot->resource->option = nullptr;
    free_od(ot->options);
    chain_free(ot);
    ot = next;
  }
}

group_data *new_gd(resource_structure *group) {
  if (!group) return nullptr;
  group_data *gd = take_record<group_data>();
  if (!gd) return nullptr;
  gd->group = group;
  // A copy, so a later change of the group's priority does not reach this record.
  gd->priority = group->priority;
  return gd;
}

void free_gd(group_data *gd) {
  while (gd) {
    group_data *next = gd->next;
    chain_free(gd);
    gd = next;
  }
}

// Does not set res->ct; addRes does that once the entry is chained.
constraint_table *new_ct(resource_structure *res) {
  if (!res) return nullptr;
  constraint_table *ct = take_record<constraint_table>();
  if (!ct) return nullptr;
  ct->resource = res;
  ct->master_index = -1;
  return ct;
}

void free_ct(constraint_table *ct) {
  while (ct) {
    constraint_table *next = ct->next;
    free_constraint_row(ct->rescon);
    chain_free(ct);
    ct = next;
  }
}

contribution_structure *new_contribution(long index) {
  contribution_structure *c = take_record<contribution_structure>();
  if (c) c->index = index;
  return c;
}

// Releases one record only, unlike the other free functions, which follow next.
void free_contribution(contribution_structure *c) {
  if (c) chain_free(c);
}

binding_problem *new_bp() { return take_record<binding_problem>(); }

void free_bp(binding_problem *bp) {
  if (!bp) return;
  // mra comes from the C heap and not from binder memory, so it needs its own free. The record of
  // bp goes last, because the steps before it still read its fields.
  std::free(bp->mra);
  free_ct(bp->mct);
  free_ot(bp->opt);
  free_ot(bp->discard);
  free_gd(bp->groups);
  free_gd(bp->gdiscard);
  drop_csg_index(bp);
  drop_bound_set(bp);
  chain_free(bp);
}

// Puts one record at the head of two lists, the outgoing one of `from` and the incoming one of
// `to`, so walks meet the newest link first. Duplicates are not checked: a second REL_DEPENDS_ON
// between the same pair raises usage_count again. There is no free chain for relationships.
relationship *add_rel(resource_structure *from, resource_structure *to, long reltype, long relcond) {
  if (!from || !to) return nullptr;
  void *raw = perm_mem(sizeof(relationship));
  if (!raw) return nullptr;
  relationship *rel = new (raw) relationship{};
  rel->dependent = from;
  rel->supporting = to;
  rel->reltype = reltype;
  rel->relcond = relcond;
  rel->order = -1;
  rel->next_out = from->rels_out;
  from->rels_out = rel;
  rel->next_in = to->rels_in;
  to->rels_in = rel;
  if (reltype == REL_DEPENDS_ON) to->usage_count++;
  btrace("Link: ", from->name, " ", rel_name(reltype), " ", to->name);
  return rel;
}

// Follows next_out, so it must start from a rels_out list; findBackwardRel is the counterpart for
// rels_in.
relationship *findForwardRel(relationship *first, long reltype) {
  for (; first; first = first->next_out)
    if (first->reltype == reltype) return first;
  return nullptr;
}

relationship *findBackwardRel(relationship *first, long reltype) {
  for (; first; first = first->next_in)
    if (first->reltype == reltype) return first;
  return nullptr;
}

}  // namespace zelbind
