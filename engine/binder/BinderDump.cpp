/*
 * Writes a binding problem to the binder trace as text, without changing it. dump_bp checks that
 * tracing is on and that there is a problem, then has the groups, the resources with their
 * constraint rows, and the options written in that order. The section helpers rely on those checks
 * and take bp as non-null. Each copes with an empty chain by writing one line that says so.
 */
#include "engine/binder/BinderDump.h"

#include "engine/binder/BinderTrace.h"

#include <string>

namespace zelbind {

namespace {

constexpr const char *RULE = "----------------------------------------------------------";

struct FlagWord {
  long bit;
  const char *word;
};
// Tested one by one in this order, so an option with several bits shows several words. The two
// decision flags are left to flag_line because they carry a sequence number.
constexpr FlagWord FLAG_WORDS[] = {{OPT_FORBIDDEN, " (Forbidden)"}, {OPT_REQUIRED, " (Required)"},
                                   {OPT_REQUESTED, " (Requested)"}, {OPT_PREBOUND, " (Prebound)"},
                                   {OPT_ONLINE, " (Online)"},       {OPT_FAILED, " (Failed)"}};

// One " %08lX" field per resource, as long as the problem needs.
std::string constraint_line(const binding_problem *bp, const constraint_row *row) {
  // Spreads the sparse row over all columns, with 0 where it has no entry. The single cursor k
  // needs row->index in ascending order: with 4 resources and entries at 1 and 3, columns 0 and 2
  // show zeros. The reservation counts a blank and eight digits per column.
  std::string line;
  line.reserve(static_cast<std::size_t>(bp->num_res) * 9);
  long k = 0;
  for (long j = 0; j < bp->num_res; ++j) {
    long word = 0;
    if (k < row->count && row->index[k] == j) word = row->word[k++];
    line += ' ';
    line += to_hex8(word);
  }
  return line;
}

std::string flag_line(const option_data *od) {
  std::string line = "        ";
  const long state = od->option_state;
  for (const FlagWord &f : FLAG_WORDS)
    if (state & f.bit) line += f.word;
  if (state & OPT_BIND_HERE) line += " (BIND_HERE " + std::to_string(od->sequence) + ")";
  if (state & OPT_BAD_CHOICE) line += " (BAD_CHOICE " + std::to_string(od->sequence) + ")";
  // Still 8 characters means that only the indent is there and no flag was added; a change of the
  // indent must change this number too.
  if (line.size() == 8) line += " (No flags)";
  const resource_structure *r = od->resource;
  line += " (" + std::to_string(r->usage_limit) + "/" + std::to_string(r->usage_count) + "/" +
          std::to_string(r->usage_test) + ")";
  return line;
}

void dump_groups(const binding_problem *bp) {
  if (!bp->groups) {
    btrace("Binding problem has no groups.");
    return;
  }
  btrace("");
  btrace("Groups:");
  for (const group_data *gd = bp->groups; gd; gd = gd->next) btrace("   ", gd->group->name, " Pri: ", gd->priority);
}

void dump_resources(const binding_problem *bp) {
  if (!bp->mct) {
    btrace("Binding problem has no resources.");
    return;
  }
  btrace(bp->num_res, " resource(s):");
  for (const constraint_table *ct = bp->mct; ct; ct = ct->next) {
    if (!ct->resource) {
      btrace("Bad resource!");
      continue;
    }
    btrace("   ", ct->resource->name, " (Bsg: ", ct->bind_subgroup, "  Csg: ", ct->const_subgroup, ")");
    // A row is absent until constraints have been set up, so a dump taken early in discovery still
    // works.
    if (!ct->rescon) btrace("...no constraints!");
    else btrace(constraint_line(bp, ct->rescon));
  }
}

void dump_options(const binding_problem *bp) {
  if (!bp->opt) {
    btrace("Binding problem has no options.");
    return;
  }
  btrace("");
  btrace("Options:");
  for (const option_table *ot = bp->opt; ot; ot = ot->next) {
    if (ot->unique) btrace("   ", ot->total_options, " option(s) for ", ot->resource->name, " (unique):");
    else btrace("   ", ot->total_options, " option(s) for ", ot->resource->name, " (multiple ", ot->instances, "):");
    for (const option_data *od = ot->options; od; od = od->next) {
      btrace("      ", od->resource->name, " on ", od->location->name);
      btrace(flag_line(od));
    }
  }
}

}  // namespace

void dump_bp(const binding_problem *bp, const char *desc) {
  // Leaves before any line is put together, so a dump costs next to nothing when tracing is off.
  if (!binderTracing()) return;
  btrace(RULE);
  btrace("*** ", desc, " ***");
  if (!bp) {
    btrace("Dump of a null binding problem");
    return;
  }
  dump_groups(bp);
  dump_resources(bp);
  dump_options(bp);
  btrace(RULE);
}

}  // namespace zelbind
