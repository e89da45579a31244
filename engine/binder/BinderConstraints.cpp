/*
 * Computes, for ordered pairs of resources in a problem, a word of placement constraint bits, and
 * stores the non-zero words in sparse rows. setup_constraints numbers the entries, has compute_row
 * ask constraint for the words of each row, and then lets fill_referrers add the reverse index.
 * constraint recurses through relationships, group members and enclosing groups with one visited
 * list per top-level call, and merge_constraints reduces the steps of an indirect path to one
 * word. The lookups at the end search rows sorted by index, so they find words only after setup.
 * An allocation failure inside the recursion is reported through a file-wide flag.
 */
#include "engine/binder/BinderConstraints.h"

#include "engine/binder/BinderMemory.h"
#include "engine/binder/BinderTrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace zelbind {

namespace {

// Set when a visited list could not be extended; the computation then cannot guard
// against membership loops and setup fails.
bool g_out_of_memory = false;

bool is_membership(long reltype) { return reltype == REL_HAS_MEMBER || reltype == REL_BIND_HAS_MEMBER; }
// The range test needs the placement types to be consecutive values from REL_COLLOCATED to
// REL_IS_STARTABLE.
bool is_placement(long reltype) { return reltype >= REL_COLLOCATED && reltype <= REL_IS_STARTABLE; }
bool is_group(const resource_structure *r) { return r->nature & NATURE_GROUP; }

// Pairs a policy bit in a group's nature with the constraint bit that this policy puts between the
// group and its members.
struct PolicyStep {
  long nature_bit;
  long constraint_bit;
  const char *name;
};
// The placement policies of a group, in the order in which they are applied.
constexpr PolicyStep POLICY_STEPS[] = {{NATURE_COLLOCATED, CON_COLLOCATED, "collocated"},
                                       {NATURE_AFFINITY, CON_AFFINITY, "affinity"},
                                       {NATURE_ANTI_COLLOCATED, CON_ANTI_COLLOCATED, "anti-collocated"},
                                       {NATURE_ANTI_AFFINITY, CON_ANTI_AFFINITY, "anti-affinity"}};

struct DirectStep {
  long constraint_bit;
  const char *direct;      // trace of a direct relationship to the target
  const char *with_group;  // trace of a relationship to a group on the way
};
// Indexed by reltype - REL_COLLOCATED, so the rows must keep the order of the placement types,
// with REL_COLLOCATED first and REL_IS_STARTABLE last.
constexpr DirectStep DIRECT_STEPS[] = {
    {CON_COLLOCATED, "...direct collocation...", "...collocated with group "},
    {CON_AFFINITY, "...direct affinity...", "...affinity with group "},
    {CON_ANTI_COLLOCATED, "...direct anti-collocation...", "...anti-collocated with group "},
    {CON_ANTI_AFFINITY, "...direct anti-affinity...", "...anti-affinity with group "},
    {CON_IS_STARTABLE, "...direct isstrartable...", "...isstartable with group "}};

// Has no bounds check of its own; through_relationships calls it only after is_placement has
// accepted the type.
const DirectStep &direct_step(long reltype) { return DIRECT_STEPS[reltype - REL_COLLOCATED]; }

void trace_summary(const resource_structure *res1, const resource_structure *res2, long word) {
  btrace("...", res1->name, "->", res2->name, "...");
  if (word == 0) btrace("  none...");
  if (word & CON_COLLOCATED) btrace("  collocated...");
  if (word & CON_ANTI_COLLOCATED) btrace("  anti-collocated...");
  if (word & CON_AFFINITY) btrace("  affinity...");
  if (word & CON_ANTI_AFFINITY) btrace("  anti-affinity...");
  if (word & CON_OPTIONAL) btrace("  optional...");
}

// Step 5: relationships from res1 to res2 directly or through a group.
long through_relationships(resource_structure *res1, resource_structure *res2, resource_list *rl) {
  long word = 0;
  for (relationship *rel = res1->rels_out; rel; rel = rel->next_out) {
    resource_structure *s = rel->supporting;
    if (!s || !is_placement(rel->reltype)) continue;
    const DirectStep &step = direct_step(rel->reltype);
    if (s == res2 && relCondOk(rel)) {
      word |= step.constraint_bit;
      btrace(step.direct);
      // A conditional relationship gets here only while its condition holds. The optional bit then
      // qualifies the word as a whole, not a single constraint in it.
      if (rel->relcond) word |= CON_OPTIONAL;
    }
    // When res2 is itself the group, this block runs as well as the one above; it can only repeat
    // the bit already set.
    if (is_group(s) && relCondOk(rel)) {
      btrace("...checking through group ", s->name, "...");
      long c = constraint(s, res2, rl);
      // A group without a policy may yield 0 although it holds res2. Marking the membership lets
      // the relationship reach the members: if res1 is anti-collocated with a plain group around
      // res2, the merge returns CON_ANTI_COLLOCATED instead of 0.
      if (c == 0 && isGroupMember(s, res2)) c = CON_MEMBERSHIP;
      btrace(step.with_group, s->name, "...");
      word |= merge_constraints(step.constraint_bit, c);
    }
  }
  return word;
}

// Step 6: res1 is a group with a placement policy; its members carry the policy.
long through_members(resource_structure *res1, resource_structure *res2, resource_list *rl) {
  long word = 0;
  for (relationship *rel = res1->rels_out; rel; rel = rel->next_out) {
    if (!is_membership(rel->reltype) || !rel->supporting) continue;
    resource_structure *m = rel->supporting;
    if (m == res2) {
      // A group may carry more than one policy; each one adds its own bit.
      for (const PolicyStep &p : POLICY_STEPS)
        if (res1->nature & p.nature_bit) {
          word |= p.constraint_bit;
          btrace("...", p.name, " member ", res2->name, "...");
        }
    } else if (is_group(m)) {
      btrace("...checking through member ", m->name, "...");
      // The word from the nested group is narrowed by each policy of res1 in turn, each merge
      // working on the result of the one before. A collocated res1 holding an affinity group that
      // holds res2 gives CON_AFFINITY.
      long c = constraint(m, res2, rl);
      for (const PolicyStep &p : POLICY_STEPS)
        if (res1->nature & p.nature_bit) {
          btrace("...checked through ", p.name, " member ", m->name, "...");
          c = merge_constraints(p.constraint_bit, c);
        }
      word |= c;
    }
  }
  return word;
}

// The first matching policy decides, so a group that is both anti-collocated and affinity counts
// as CON_ANTI_COLLOCATED only. This order differs from that of POLICY_STEPS.
long group_policy_constraint(const resource_structure *g) {
  if (g->nature & NATURE_COLLOCATED) return CON_COLLOCATED;
  if (g->nature & NATURE_ANTI_COLLOCATED) return CON_ANTI_COLLOCATED;
  if (g->nature & NATURE_AFFINITY) return CON_AFFINITY;
  if (g->nature & NATURE_ANTI_AFFINITY) return CON_ANTI_AFFINITY;
  return CON_MEMBERSHIP;
}

// Step 7: the groups that hold res1.
long through_enclosing_groups(resource_structure *res1, resource_structure *res2, resource_list *rl) {
  long word = 0;
  for (relationship *rel = res1->rels_in; rel; rel = rel->next_in) {
    if (!is_membership(rel->reltype) || !rel->dependent) continue;
    resource_structure *g = rel->dependent;
    if (!(g->nature & NATURE_POLICY_MASK)) {
      btrace("...checking through supergroup ", g->name, "...");
      // A group without a policy adds no constraint of its own, so the word found from it is taken
      // unchanged.
      word |= constraint(g, res2, rl);
    } else if (g == res2) {
      for (const PolicyStep &p : POLICY_STEPS)
        if (g->nature & p.nature_bit) {
          word |= p.constraint_bit;
          btrace("...member of ", p.name, " group ", res2->name, "...");
        }
    } else {
      btrace("...checking through resource ", g->name, "...");
      long c;
      // res2 sits in the same policy group, directly or through a nested one, so the policy of the
      // group gives the word and its relationships need not be followed.
      if (isGroupMember(g, res2)) {
        btrace(" ... group member of ", g->name, "...");
        c = group_policy_constraint(g);
      } else {
        c = constraint(g, res2, rl);
      }
      for (const PolicyStep &p : POLICY_STEPS)
        if (res1->nature & p.nature_bit) {
          btrace("...checking shared ", p.name, " group ", res1->name, "...");
          c = merge_constraints(p.constraint_bit, c);
        }
      word |= c;
    }
  }
  return word;
}

// Resources whose word from `from` can be non-zero: those reachable along the edges that
// the computation follows (placement relationships and memberships in both directions).
std::vector<resource_structure *> reachable(resource_structure *from) {
  std::vector<resource_structure *> found{from};
  std::unordered_set<const resource_structure *> seen{from};
  // found doubles as the work queue and grows during the walk, which is why the loop uses an index
  // instead of iterators. seen lets each resource in once, so membership loops end.
  for (std::size_t k = 0; k < found.size(); ++k) {
    resource_structure *r = found[k];
    // Conditions are not tested here, so the result may include resources whose word turns out to
    // be 0. It must not miss one, or untraced runs would lose words that traced runs store; an
    // edge kind added to constraint has to be added here too.
    for (relationship *rel = r->rels_out; rel; rel = rel->next_out)
      if ((is_placement(rel->reltype) || is_membership(rel->reltype)) && rel->supporting &&
          seen.insert(rel->supporting).second)
        found.push_back(rel->supporting);
    for (relationship *rel = r->rels_in; rel; rel = rel->next_in)
      if (is_membership(rel->reltype) && rel->dependent && seen.insert(rel->dependent).second)
        found.push_back(rel->dependent);
  }
  return found;
}

// Callers must append in ascending index order, because row_constraint_slot does a binary search.
// The room grows 4, 8, 16 and so on.
bool append_word(constraint_row *row, long index, long word) {
  if (row->count == row->capacity) {
    long capacity = row->capacity ? row->capacity * 2 : 4;
    long *idx = static_cast<long *>(std::realloc(row->index, capacity * sizeof(long)));
    if (!idx) return false;
    // Stored at once, since realloc may have released the old block. If the second array then
    // fails to grow, the row can still be freed, and capacity keeps its old value until both
    // arrays have the new size.
    row->index = idx;
    long *w = static_cast<long *>(std::realloc(row->word, capacity * sizeof(long)));
    if (!w) return false;
    row->word = w;
    row->capacity = capacity;
  }
  row->index[row->count] = index;
  row->word[row->count] = word;
  row->count++;
  return true;
}

// The row of entry i. Traced runs compute every pair so that the trace is complete;
// untraced runs skip the pairs that cannot be constrained.
constraint_row *compute_row(binding_problem *bp, long i) {
  // The zeroed row matters: append_word starts from null arrays and zero counts, and
  // fill_referrers counts referrer_count up from 0.
  constraint_row *row = static_cast<constraint_row *>(std::calloc(1, sizeof(constraint_row)));
  if (!row) return nullptr;
  std::vector<long> targets;
  if (binderTracing()) {
    targets.resize(bp->num_res);
    for (long j = 0; j < bp->num_res; ++j) targets[j] = j;
  } else {
    // A reachable resource can lie outside this problem; its master_index would then not be a
    // position in bp->mra.
    for (resource_structure *r : reachable(bp->mra[i]->resource))
      if (r->ct && r->ct->owner == bp && r->ct->resource == r) targets.push_back(r->ct->master_index);
    // The walk finds resources in no particular index order, while append_word needs them
    // ascending.
    std::sort(targets.begin(), targets.end());
  }
  for (long j : targets) {
    long word = constraint(bp->mra[i]->resource, bp->mra[j]->resource, nullptr);
    if (word != 0 && !append_word(row, j, word)) {
      free_constraint_row(row);
      return nullptr;
    }
  }
  return row;
}

// Inverts the rows: entry j receives every i whose row holds a word towards j, in ascending order.
// A first pass counts, so each array gets its exact size. Rows 0:{0,2}, 1:{1,2} and 2:{2} give
// entry 2 the referrers 0, 1, 2.
bool fill_referrers(binding_problem *bp) {
  std::vector<long> counts(bp->num_res, 0);
  for (long i = 0; i < bp->num_res; ++i) {
    const constraint_row *row = bp->mra[i]->rescon;
    for (long k = 0; k < row->count; ++k) counts[row->index[k]]++;
  }
  for (long j = 0; j < bp->num_res; ++j) {
    constraint_row *row = bp->mra[j]->rescon;
    // Asks for at least one element, because malloc(0) may return null and would be taken for a
    // failure.
    row->referrers = static_cast<long *>(std::malloc((counts[j] ? counts[j] : 1) * sizeof(long)));
    if (!row->referrers) return false;
  }
  for (long i = 0; i < bp->num_res; ++i) {
    const constraint_row *row = bp->mra[i]->rescon;
    for (long k = 0; k < row->count; ++k) {
      constraint_row *target = bp->mra[row->index[k]]->rescon;
      target->referrers[target->referrer_count++] = i;
    }
  }
  return true;
}

}  // namespace

// Tells whether a relationship applies at present. One with a condition applies only while its
// dependent is offline, whatever the state of the supporting resource.
int relCondOk(const relationship *rel) {
  if (!rel || !rel->dependent || !rel->supporting) return 0;
  if (rel->relcond == COND_NONE) return 1;
  if (!(rel->dependent->observed_status & OBSERVED_OFFLINE_MASK)) return 0;
  const long s = rel->supporting->observed_status;
  // Online and offline are separate masks, so a status in neither of them satisfies both NOT
  // conditions and fails both positive ones. An unknown condition does not apply.
  switch (rel->relcond) {
    case COND_IF_ONLINE: return (s & OBSERVED_ONLINE_MASK) ? 1 : 0;
    case COND_IF_NOT_ONLINE: return (s & OBSERVED_ONLINE_MASK) ? 0 : 1;
    case COND_IF_OFFLINE: return (s & OBSERVED_OFFLINE_MASK) ? 1 : 0;
    case COND_IF_NOT_OFFLINE: return (s & OBSERVED_OFFLINE_MASK) ? 0 : 1;
    default: return 0;
  }
}

// Climbs from the member through the first membership edge at each level, so nested groups count
// too. Holders are compared by name, not by address, and the member itself is not compared.
int isGroupMember(const resource_structure *group, const resource_structure *member) {
  if (!group || !member || !group->name) return 0;
  std::vector<const resource_structure *> climbed;
  const resource_structure *current = member;
  while (current) {
    const relationship *rel = current->rels_in;
    while (rel && !(is_membership(rel->reltype) && rel->dependent)) rel = rel->next_in;
    if (!rel) return 0;
    const resource_structure *holder = rel->dependent;
    if (holder->name && std::strcmp(holder->name, group->name) == 0) return 1;
    // A membership cycle would climb forever; it holds no further groups.
    if (std::find(climbed.begin(), climbed.end(), holder) != climbed.end()) return 0;
    climbed.push_back(holder);
    current = holder;
  }
  return 0;
}

// Joins one step of a path (con1) with the word for the rest of it (con2). con1 must be a single
// bit, since the switch compares it whole. A zero con2 breaks the path, and bare membership passes
// con1 on. Anti-collocated followed by affinity gives CON_ANTI_AFFINITY.
long merge_constraints(long con1, long con2) {
  if (con2 == 0) return 0;
  if (con2 == CON_MEMBERSHIP) return con1;
  long result = 0;
  switch (con1) {
    case CON_COLLOCATED:
      if (con2 & CON_COLLOCATED) result |= CON_COLLOCATED;
      if (con2 & CON_AFFINITY) result |= CON_AFFINITY;
      if (con2 & CON_IS_STARTABLE) result |= CON_IS_STARTABLE;
      break;
    case CON_AFFINITY:
      if (con2 & (CON_COLLOCATED | CON_AFFINITY)) result |= CON_AFFINITY;
      break;
    case CON_ANTI_COLLOCATED:
      if (con2 & (CON_COLLOCATED | CON_ANTI_COLLOCATED)) result |= CON_ANTI_COLLOCATED;
      if (con2 & (CON_AFFINITY | CON_ANTI_AFFINITY)) result |= CON_ANTI_AFFINITY;
      break;
    case CON_ANTI_AFFINITY:
      if (con2 & (CON_COLLOCATED | CON_ANTI_COLLOCATED | CON_AFFINITY | CON_ANTI_AFFINITY))
        result |= CON_ANTI_AFFINITY;
      break;
    case CON_IS_STARTABLE:
      if (con2 & CON_COLLOCATED) result |= CON_IS_STARTABLE;
      break;
    default:
      break;
  }
  // The optional bit survives only alongside a real constraint, so a word never consists of that
  // bit alone here.
  if (result) result |= con2 & CON_OPTIONAL;
  return result;
}

// A null rl starts a new query; otherwise the call is nested in one. A resource already on the
// list yields 0, so it is expanded at most once per query and loops end.
long constraint(resource_structure *res1, resource_structure *res2, resource_list *rl) {
  if (!res1 || !res2) return CON_INVALID;
  btrace("Calculating constraint from ", res1->name, " to ", res2->name, "...");
  resource_list *own = nullptr;
  if (rl) {
    if (find_resource(rl, res1)) return 0;
    if (!add_reslist(rl, res1)) {
      // 0 is also a valid word, so the failure has to be signalled through the flag.
      g_out_of_memory = true;
      return 0;
    }
  } else {
    // Only the top-level call owns the list and frees it. Nested calls leave their entries on it
    // for the branches that follow.
    own = rl = new_rl(res1);
    if (!own) {
      g_out_of_memory = true;
      return 0;
    }
  }
  long word;
  if (res1 == res2) {
    btrace("...self collocated...");
    word = CON_COLLOCATED;
  } else {
    word = through_relationships(res1, res2, rl);
    if (is_group(res1) && (res1->nature & NATURE_POLICY_MASK)) word |= through_members(res1, res2, rl);
    word |= through_enclosing_groups(res1, res2, rl);
  }
  free_rl(own);
  if (res1 != res2) trace_summary(res1, res2, word);
  return word;
}

// Can be repeated on the same problem, as the old array and rows are released first. It also
// returns 0 for a null or empty problem.
int setup_constraints(binding_problem *bp) {
  if (!bp || bp->num_res <= 0) return 0;
  std::free(bp->mra);
  bp->mra = static_cast<constraint_table **>(std::calloc(bp->num_res, sizeof(constraint_table *)));
  if (!bp->mra) return 0;
  long index = 0;
  // All indexes must be set before the first row is computed, because compute_row reads the
  // master_index of its targets.
  for (constraint_table *ct = bp->mct; ct && index < bp->num_res; ct = ct->next, ++index) {
    bp->mra[index] = ct;
    ct->master_index = index;
  }
  g_out_of_memory = false;
  for (long i = 0; i < bp->num_res; ++i) {
    free_constraint_row(bp->mra[i]->rescon);
    bp->mra[i]->rescon = compute_row(bp, i);
    // With the flag set, a non-null row may lack words, so it counts as a failure as well.
    if (!bp->mra[i]->rescon || g_out_of_memory) return 0;
  }
  return fill_referrers(bp) ? 1 : 0;
}

// The pointer goes into the row itself and becomes stale once the row is freed or rebuilt.
long *row_constraint_slot(const binding_problem *bp, long i, long j) {
  if (!bp || !bp->mra || i < 0 || i >= bp->num_res) return nullptr;
  const constraint_row *row = bp->mra[i]->rescon;
  if (!row) return nullptr;
  const long *begin = row->index;
  const long *end = begin + row->count;
  // Finds the first index not below j. With indexes {0, 2, 5}, j = 2 lands on position 1 and
  // returns the second word; j = 3 stops at 5 and returns null.
  const long *at = std::lower_bound(begin, end, j);
  if (at == end || *at != j) return nullptr;
  return row->word + (at - row->index);
}

long row_constraint(const binding_problem *bp, long i, long j) {
  const long *slot = row_constraint_slot(bp, i, j);
  return slot ? *slot : 0;
}

// free accepts null, so a row whose arrays were only partly allocated can be passed too.
void free_constraint_row(constraint_row *row) {
  if (!row) return;
  std::free(row->index);
  std::free(row->word);
  std::free(row->referrers);
  std::free(row);
}

}  // namespace zelbind
