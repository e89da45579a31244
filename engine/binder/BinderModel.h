// Records of one binding problem and the bit vocabularies they carry. The binder works on
// plain structures linked by pointers; every record of a run lives in binder memory
// (BinderMemory.h) and disappears with it.
#pragma once

#include <cstdint>

class ZelResource;  // the engine's resource, opaque to the binder

namespace zelbind {

using ZEL_BOOL = std::int32_t;

struct relationship_structure;
struct constraint_table_structure;
struct option_table_structure;
struct binding_problem_structure;
struct csg_index;
struct bound_set;

// Nature and flag word of a resource.
enum : long {
  NATURE_GROUP = 0x2,
  NATURE_NODE = 0x4,
  NATURE_FLOATING = 0x8,
  NATURE_EQUIVALENCY = 0x10,
  NATURE_CONCURRENT = 0x20,
  NATURE_COLLOCATED = 0x100,
  NATURE_AFFINITY = 0x200,
  NATURE_ANTI_COLLOCATED = 0x400,
  NATURE_ANTI_AFFINITY = 0x800,
  NATURE_FIXED = 0x10000,
  NATURE_TOP_LEVEL = 0x20000,
  NATURE_FREE = 0x40000,
  NATURE_DISCARDED = 0x80000,
  NATURE_DISALLOWED = 0x100000,
  NATURE_UNCONTROLLABLE = 0x200000,
  NATURE_POLICY_MASK = 0xF00,
  NATURE_SELECTOR_MASK = 0x38,         // floating, equivalency or concurrent
  NATURE_MULTIPLE_SELECTOR_MASK = 0x30,  // equivalency or concurrent
  NATURE_SINGLE_INSTANCE_MASK = 0x10008, // fixed or floating
  NATURE_OPTIONS_MASK = 0x10038,         // everything that gets options
};

// Observed status bits and the only masks the binder tests.
enum : long {
  OBSERVED_UNKNOWN = 0x1,
  OBSERVED_SYS_GONE = 0x2,
  OBSERVED_SOFT_DOWN = 0x4,
  OBSERVED_HARD_DOWN = 0x8,
  OBSERVED_STARTING = 0x100,
  OBSERVED_AVAILABLE = 0x200,
  OBSERVED_DEGRADED = 0x400,
  OBSERVED_PROBLEM = 0x800,
  OBSERVED_STOPPING = 0x1000,
  OBSERVED_WAS_AVAILABLE = 0x2000,
  OBSERVED_STAND_BY = 0x4000,
  OBSERVED_INHIBITED = 0x8000,
  OBSERVED_ONLINE_MASK = 0x600,
  OBSERVED_OFFLINE_MASK = 0x400F,
  OBSERVED_UNUSABLE_MASK = 0x400B,
  OBSERVED_ACTIVE_MASK = 0x3F00,
  // Starting, Available, Degraded and WasAvailable (not Stopping): the value the engine's
  // policy has always used for "busy".
  OBSERVED_BUSY_MASK = 0x2700,
};

// Binding status values.
enum : long {
  BINDING_NONE = 0,
  BINDING_UNBOUND = 0x1,
  BINDING_BOUND = 0x2,
  BINDING_UNWANTED = 0x4,
  BINDING_UNBINDABLE = 0x8,
  BINDING_SACRIFICED = 0x10,
  BINDING_SACRIFICAL = 0x20,
  BINDING_WAITING = 0x40,
  BINDING_EXCLUDED = 0x10000000,
  // Unbound, Unbindable, Sacrificed or Waiting (not Unwanted): the value the engine's
  // policy has always used for results after which earlier binder links are removed.
  BINDING_RELEASED_MASK = 0x59,
  BINDING_HELD_MASK = 0x22,  // Bound or Sacrifical
};

// Option flags: option states and contribution words.
enum : long {
  OPT_FORBIDDEN = 0x1,
  OPT_REQUIRED = 0x2,
  OPT_REQUESTED = 0x4,
  OPT_PREBOUND = 0x8,
  OPT_ONLINE = 0x100,
  OPT_FAILED = 0x200,
  OPT_BIND_HERE = 0x10000,
  OPT_BAD_CHOICE = 0x20000,
};

// Constraint word bits.
enum : long {
  CON_COLLOCATED = 0x1,
  CON_ANTI_COLLOCATED = 0x2,
  CON_IS_STARTABLE = 0x4,
  CON_AFFINITY = 0x10,
  CON_ANTI_AFFINITY = 0x20,
  CON_OPTIONAL = 0x1000,
  CON_MEMBERSHIP = 0x2000,
  CON_INVALID = 0x80000000L,
  CON_TOGETHER_MASK = 0x11,       // collocated or affinity
  CON_APART_MASK = 0x22,          // anti-collocated or anti-affinity
  CON_COME_ALONG_MASK = 0x15,     // collocated, is-startable or affinity
};

// Relationship kinds.
enum : long {
  REL_NONE = 0,
  REL_RUNS_ON = 1,
  REL_DEPENDS_ON = 2,
  REL_STARTS_AFTER = 3,
  REL_HAS_MEMBER = 4,
  REL_BIND_DEPENDS_ON = 5,
  REL_BIND_STARTS_AFTER = 6,
  REL_BIND_HAS_MEMBER = 7,
  REL_COLLOCATED = 8,
  REL_AFFINITY = 9,
  REL_ANTI_COLLOCATED = 10,
  REL_ANTI_AFFINITY = 11,
  REL_IS_STARTABLE = 12,
  REL_SELECT = 13,
  REL_STOPS_AFTER = 14,
  REL_FORCE_DOWN = 15,
  REL_BIND_STOPS_AFTER = 16,
  REL_BIND_FORCE_DOWN = 17,
  REL_KIND_COUNT = 18,
};

// Relationship conditions.
enum : long { COND_NONE = 0, COND_IF_ONLINE = 1, COND_IF_NOT_ONLINE = 2, COND_IF_OFFLINE = 3, COND_IF_NOT_OFFLINE = 4 };

// Selection policy bits.
enum : long { SELPOL_ORDERED = 1, SELPOL_HOT_STANDBY = 4, SELPOL_DROP_WITH_DEPENDENT = 16 };

// Step results of the decision, placement and backtracking functions.
enum : int { BIND_ERROR = 1, BIND_OK = 2, BIND_REFUSED = 3 };

// Trace names of the relationship kinds.
extern const char *const relnames[REL_KIND_COUNT];
inline const char *rel_name(long reltype) {
  return reltype >= 0 && reltype < REL_KIND_COUNT ? relnames[reltype] : relnames[REL_NONE];
}

struct resource_structure {
  const char *name;  // interned: equal names are equal pointers
  ZelResource *resZEL;
  long observed_status;
  long desired_status;  // 0 none, 1 online, 2 offline
  long binding_status;
  long nature;
  long priority;
  long selPol;
  long usage_limit;
  long usage_count;
  long usage_test;
  ZEL_BOOL excluded;
  ZEL_BOOL mandatory;
  ZEL_BOOL move_origin;
  ZEL_BOOL required_online;
  constraint_table_structure *ct;
  relationship_structure *rels_out;
  relationship_structure *rels_in;
  option_table_structure *option;
};
using resource = resource_structure;

struct relationship_structure {
  resource_structure *supporting;
  resource_structure *dependent;
  long reltype;
  long relcond;
  long instances;
  long order;
  ZEL_BOOL mandatory;
  relationship_structure *next_out;
  relationship_structure *next_in;
  relationship_structure *next_act;
  ZEL_BOOL actualized;  // created by this run's actualization
};
using relationship = relationship_structure;

struct resource_list_structure {
  resource_structure *resource;
  long votes;
  resource_list_structure *next;
};
using resource_list = resource_list_structure;

// Non-zero constraint words of one resource towards others (sorted by master index) and the
// resources whose rows hold a word towards it. Rows are sparse so that large problems fit;
// a missing index reads as 0.
struct constraint_row {
  long count;
  long capacity;
  long *index;
  long *word;
  long referrer_count;
  long *referrers;
};

struct constraint_table_structure {
  resource_structure *resource;
  long bind_subgroup;
  long const_subgroup;
  constraint_row *rescon;
  constraint_table_structure *next;
  binding_problem_structure *owner;  // the problem whose resource chain holds the entry
  long master_index;                 // position in the owner's mra once set up
};
using constraint_table = constraint_table_structure;

// One table's contribution to an option, kept only while it is not 0.
struct contribution_structure {
  long index;
  long word;
  contribution_structure *next;
};

struct option_structure {
  resource_structure *resource;
  resource_structure *location;
  long option_state;
  long sequence;
  contribution_structure *contributions;
  option_structure *next;
  option_table_structure *table;  // the table that holds the option
};
using option_data = option_structure;

struct option_table_structure {
  long master_index;
  ZEL_BOOL unique;
  long instances;
  long sequence;
  long total_options;
  long open_options;
  option_data *options;
  option_table_structure *next;
  option_table_structure *next_subgroup;
  resource_structure *resource;
  binding_problem_structure *owner;  // the problem whose live chain holds the table, or null
  long long chain_pos;               // increases along the owner's live chain
};
using option_table = option_table_structure;

struct group_data_structure {
  resource_structure *group;
  long priority;
  group_data_structure *next;
};
using group_data = group_data_structure;

struct binding_problem_structure {
  constraint_table *mct;
  option_table *opt;
  option_table *discard;
  group_data *groups;
  group_data *gdiscard;
  long problem_state;
  long num_res;
  long num_bsg;
  long num_csg;
  long num_ccsg;
  long sequence;
  long relax;
  constraint_table **mra;
  binding_problem_structure *next;
  binding_problem_structure *master;
  relationship *act_rels;
  constraint_table *mct_last;    // tail of mct, for appending
  long long front_pos;           // chain position of the live chain's head
  long long back_pos;            // chain position of the live chain's tail
  csg_index *csg_tables;         // live tables per constraint subgroup, or null
  bound_set *being_bound;        // resources that this problem binds, or null
};
using binding_problem = binding_problem_structure;

}  // namespace zelbind
