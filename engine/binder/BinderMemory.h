// Binder memory: a bump allocator over 64 KiB blocks that lives exactly as long as one run of
// the binder, with a free chain per record kind, and the constructors and destructors of the
// problem records. Not re-entrant: only the holder of the engine lock runs the binder.
#pragma once

#include "engine/binder/BinderModel.h"

#include <cstddef>

namespace zelbind {

inline constexpr std::size_t BINDER_BLOCK_SIZE = 0x10000;
inline constexpr std::size_t DEFAULT_BINDER_BLOCK_LIMIT = 100;

// `size` bytes of binder memory, or null when the request exceeds a block or the block limit
// is reached.
void *perm_mem(std::size_t size);
// Gives every block back, newest first, and empties all free chains.
void free_binder_mem();
// Most blocks one run may take (100 unless a caller sizes the arena to a larger problem).
void set_binder_block_limit(std::size_t blocks);
std::size_t binder_block_limit();
std::size_t binder_blocks_in_use();
// The most blocks that any run has held at once since the process started.
std::size_t binder_blocks_peak();

resource_list *new_rl(resource_structure *res);
void free_rl(resource_list *rl);
int find_resource(const resource_list *rl, const resource_structure *res);
resource_list *add_reslist(resource_list *rl, resource_structure *res);

option_data *new_od(resource_structure *res, resource_structure *loc);
void free_od(option_data *od);
option_table *new_ot(binding_problem *bp, long index);
void free_ot(option_table *ot);
group_data *new_gd(resource_structure *group);
void free_gd(group_data *gd);
constraint_table *new_ct(resource_structure *res);
void free_ct(constraint_table *ct);
binding_problem *new_bp();
void free_bp(binding_problem *bp);
contribution_structure *new_contribution(long index);
void free_contribution(contribution_structure *c);

relationship *add_rel(resource_structure *from, resource_structure *to, long reltype, long relcond);
relationship *findForwardRel(relationship *first, long reltype);
relationship *findBackwardRel(relationship *first, long reltype);

}  // namespace zelbind
