// The status section of a diagnostic report: the engine's status bits as words of the label
// tables, flags, orders, dependencies and relationship lines, by the resource's nature.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/bridge/KarvReport.h"
#include "engine/model/ZelResource.h"

namespace {

using Report = TOLVA_KARV::Report;
using Labels = std::vector<const char *>;

// Writes the status section of a report for one engine resource. getDiagStatus reads the
// resource's nature and picks from it the sections to append and their order. Status values come
// as single bits, which bitmapping turns into a position and word() into a label of one of these
// tables. Flags and exceptions are rows of variable, value and line, printed when they match, and
// relationships are printed by a callback that keeps names with the prefixes of a numbered
// selection.
const Labels OBSERVED = {"*null (0x)*",    "Unknown",       "NodeGone",       "Offline",
                         "Failed_Offline", "*unused (10x)*", "*unused (20x)*", "*unused (40x)*",
                         "*unused (80x)*", "Pending_Online", "Online",         "Degraded",
                         "Stuck_Online",   "Pending_Offline", "Was_Online",    "Ineligible"};
// Position is meaning in these tables: entry 0 is for the value 0, entry 1 for 0x1, entry 2 for
// 0x2, entry 3 for 0x4. So 0x2 reads "Offline" here, and a label put in the middle would shift all
// that follow.
const Labels DESIRED = {"*null (0x)*", "Online", "Offline", "Force_Offline"};
const Labels BINDING = {"*null (0x)*", "Unbound",     "Bound",       "Unwanted", "Unbindable",
                        "Sacrificed",  "Sacrificial", "Waiting",     "Check"};
const Labels AUTOMATION = {"*null (0x)*", "Unknown", "NodeGone", "Idle",    "Ordered",
                           "Busy",        "Denied",  "Problem",  "Internal"};
const Labels STARTABLE = {"*null (0x)*", "Yes", "No", "Inhibited", "Denied"};
const Labels COMPOUND = {"*null (0x)*", "Problem",      "Denied",   "Inhibited",
                         "Awaiting",    "InAutomation", "Degraded", "Satisfactory"};
const Labels ORDER = {"*null (0x)*",   "None",          "Prep Online",    "Online",        "Prep Offline", "Offline",
                      "Cancel Online", "Cancel Offline", "Online Prep.d", "Offline Prep.d", "Reset"};
const Labels PROGRESS = {"None", "Rejected", "Accepted", "Timed Out", "Failed"};
// The last entry, at position 20, belongs to 0x80000; 0x100000 gives position 21 and prints as
// unrecognized.
const Labels REASON = {"None",          "Inv. Resp.",      "Inv. Action",     "Bad RC",        "Lost Quorum",
                       "Lost Session",  "Lost Node",       "Unreachable",     "Retries Excd.", "Bad Action",
                       "Already Busy",  "Complete",        "Timeout",         "RM Error",      "Not Supported",
                       "Inv. by State", "Const. Act.",     "Off. Ret. Excd.", "Rst. Ret. Excd.", "Online Sent",
                       "Offline Sent"};
const Labels GROUP_CONSTRAINT = {"None", "Collocated", "Affinity", "AntiAffinity", "AntiCollocated"};
const Labels QUORUM = {"None", "Unknown", "Not Supported", "No Quroum", "Quorum Pending", "In Quroum"};

// The label of the value's bit position, filled up to 15 characters.
std::string word(const Labels &labels, uint32_t value) {
  // Never negative, so only the upper end needs a test before the table is read.
  const long position = TOLVA_KARV::bitmapping(value);
  char padded[16];
  // The 16 bytes hold 15 characters and the end mark. "Pending_Offline" just fits; a longer label
  // would be cut.
  std::snprintf(padded, sizeof padded, "%-15s",
                position < static_cast<long>(labels.size()) ? labels[static_cast<size_t>(position)] : "Unrecognized!");
  return padded;
}

// The table word of the variable's number, " - " and the variable's text.
void addWordOf(Report &report, ZelResource *res, const char *variable, const Labels &labels) {
  report.append(word(labels, res->getVarInt(variable)).c_str());
  report.append(" - ");
  report.append(res->getVarStr(variable));
}

// Each value is the index of its row in STATUS_LINES, so both must be kept in the same order.
enum StatusLine { REPORTED, OBSERVED_LINE, DESIRED_LINE, NOMINAL, AUTOMATION_LINE, STARTABLE_LINE, BINDING_LINE,
                  COMPOUND_LINE, QUORUM_LINE };

struct StatusLineRow {
  const char *label;
  const char *variable;
  // A reference, so the row shares the table instead of copying it, and the table must outlive the
  // row.
  const Labels &labels;
  const char *end;
};

// The label and the end of a row belong together: the nominal state opens a bracket in one and
// closes it in the other.
const StatusLineRow STATUS_LINES[] = {
    {"      Reported: ", "status/reported", OBSERVED, "\n"},
    {"      Observed: ", "status/observed", OBSERVED, "\n"},
    {"       Desired: ", "status/desired", DESIRED, "\n"},
    {"      (Nominal: ", "status/desired/default", DESIRED, ")\n"},
    {"    Automation: ", "status/automation", AUTOMATION, "\n"},
    {"     Startable: ", "status/startable", STARTABLE, "\n"},
    {"       Binding: ", "status/binding", BINDING, "\n"},
    {"      Compound: ", "status/compound", COMPOUND, "\n"},
    {"\nResource Based Quorum: ", "resource/quorum", QUORUM, "\n"},
};

// Lines come out in the order of the list given, not in that of the table.
void addStatusLines(Report &report, ZelResource *res, std::initializer_list<StatusLine> lines) {
  report.append("  Status -\n");
  for (StatusLine line : lines) {
    const StatusLineRow &row = STATUS_LINES[line];
    report.append(row.label);
    addWordOf(report, res, row.variable, row.labels);
    report.append(row.end);
    // The two notes that follow explain the reported state and belong directly under its line.
    if (line != REPORTED) continue;
    if (res->getVarInt("reported/unknown") == 1) report.append("                Reported Unknown!\n");
    // The senses differ: the note above needs exactly 1, while this one appears for any value but
    // 1, an unset 0 included.
    if (res->getVarInt("correlation/node/available") != 1) report.append("                Node not Online!\n");
  }
}

// A line that applies when the variable holds the value.
struct Condition {
  const char *variable;
  // Compared for equality, not as a bit: a value of 3 would match neither a row for 1 nor one for
  // 2.
  uint32_t value;
  const char *line;
};

const Condition MANUAL = {"flag/automation", 1, "    Resource is in Manual mode\n"};
const Condition EXCLUDED = {"flag/excluded", 1, "    Resources Node is excluded\n"};
const Condition NODE_EXCLUDED = {"node/excluded", 1, "    Node is excluded\n"};
const Condition SUSPENDED = {"flag/suspended", 1, "    Resource recovery is Suspended\n"};
// This row and the next read the same variable, so at most one of the two lines is printed.
const Condition LOCKED = {"lock/status", 1, "    Resource is locked down\n"};
const Condition LOCK_DENIED = {"lock/status", 2, "    Resource is lock down denied!\n"};
const Condition FORCED_DOWN = {"request/desiredStatus/forceDown", 1, "    Force Down in effect for this resource\n"};
const Condition DISALLOWED = {"resource/disallowed", 1, "    Resource disallowed by group membership\n"};
const Condition ORPHAN = {"correlation/resource/orphaned", 1, "    Resource is an orphan (not in a group)\n"};
// The membership rows from here on apply at 2, not at 1.
const Condition MEMBERS_UNBINDABLE = {"%fd:membersUnbindable", 2, "    None of the groups members are bindable!\n"};
const Condition MEMBERS_UNBOUND = {"%fd:membersUnbound", 2, "    There are unbound members.\n"};
const Condition MEMBERS_FORCED_DOWN = {"%fd:membersForcedDown", 2, "    There are members being forced down.\n"};
const Condition PEERS_FORCED_DOWN = {"%bd:membersForcedDown", 2, "    There are peers being forced down.\n"};

// The heading and the lines that apply, or "    None" when `withNone` and none does.
void addConditions(Report &report, ZelResource *res, const char *heading, std::initializer_list<Condition> conditions,
                   bool withNone = true) {
  report.append(heading);
  bool any = false;
  for (const Condition &condition : conditions) {
    if (res->getVarInt(condition.variable) != condition.value) continue;
    report.append(condition.line);
    any = true;
  }
  if (!any && withNone) report.append("    None\n");
}

void addOrderDetails(Report &report, ZelResource *res) {
  report.append("  Orders:\n");
  report.append("    Outstanding Order: ");
  addWordOf(report, res, "order/automation/outstanding", ORDER);
  report.append("\n");
  // Positions 0 to 2 are null, "None" and "Prep Online", for which no progress is shown. 0x4,
  // "Online", is position 3 and the first to go on.
  if (TOLVA_KARV::bitmapping(res->getVarInt("order/automation/outstanding")) <= 2) return;
  report.append("             Progress: ");
  addWordOf(report, res, "order/automation/progress", PROGRESS);
  report.append("\n");
  report.append("               Reason: ");
  addWordOf(report, res, "order/automation/progress/reason", REASON);
  report.append("\n");
}

// The dependency's line by its correlation: 1 unsatisfied, 2 satisfied, otherwise unevaluated.
void addDependencyLine(Report &report, ZelResource *res, const char *variable, const char *label) {
  const uint32_t value = res->getVarInt(variable);
  report.appendFormat("    %s: %s\n", label,
                      value == 1   ? "Unsatisfied"
                      : value == 2 ? "Satisfied"
                                   : "Unevaluated");
}

// The relationships whose names begin with one of the prefixes; `all` lists every one.
struct Selection {
  // When set, the prefixes do not matter and both lists may stay empty.
  bool all;
  // The views point into string literals, which live as long as the program; views of temporary
  // strings would dangle.
  std::vector<std::string_view> forward, backward;
};

const Selection &selectionOf(int selector) {
  // These are matched from the start of a name, so "Collocated" does not cover "AntiCollocated"
  // and both must be listed.
  static const std::vector<std::string_view> members = {"HasMember", "bind/HasMember", "Select"},
                                              statics = {"StartsAfter", "StopsAfter", "ForceDown",
                                                         "DependsOn",   "RunsOn",     "InCluster"},
                                              constraints = {"Collocated", "AntiCollocated", "Affinity",
                                                             "AntiAffinity", "IsStartable"};
  // The index is the selector: 1 memberships, 2 what a start depends on, 3 what a stop depends on,
  // 4 names under "bind/", 5 static relationships, 6 constraints, 7 the cluster's members.
  static const std::vector<Selection> selections = {
      {true, {}, {}},
      {false, members, members},
      {false, {"StartsAfter", "DependsOn", "RunsOn", "InCluster"}, {}},
      {false, {}, {"HasMember", "DependsOn"}},
      {false, {"bind/"}, {"bind/"}},
      {false, statics, statics},
      {false, constraints, constraints},
      {false, {"InCluster"}, {"InCluster"}},
  };
  // Selector 0 and those out of range list everything. A further selection needs the upper bound
  // here raised too.
  return selector >= 1 && selector <= 7 ? selections[static_cast<size_t>(selector)] : selections[0];
}

// Carries the state of one walk through the callback's void pointer. Its pointers are borrowed and
// need to last only for that walk.
struct RelatedWalk {
  Report *report;
  bool all;
  const std::vector<std::string_view> *prefixes;
  // Must hold exactly two string conversions, the relationship first and the partner second.
  const char *format;
};

int addRelatedLine(const char *relationshipId, const char *partnerId, void *data) {
  auto *walk = static_cast<RelatedWalk *>(data);
  // A null name is treated as empty, which matches no prefix and so is listed only when all are.
  const std::string_view name = relationshipId != nullptr ? relationshipId : "";
  bool listed = walk->all;
  // substr stops at the end of a short name, so a name shorter than the prefix simply does not
  // match.
  for (std::string_view prefix : *walk->prefixes) listed = listed || name.substr(0, prefix.size()) == prefix;
  if (listed) walk->report->appendFormat(walk->format, relationshipId != nullptr ? relationshipId : "",
                                         partnerId != nullptr ? partnerId : "");
  return 1;
}

}  // namespace

// Gives the position of a single bit counted from 1, and 0 for no bit. For 0x4 the loop passes 1
// and 2 and stops at 4 with n = 3. Several bits are rounded up to the next power of two: 5 stops
// at 8 and gives 4.
long TOLVA_KARV::bitmapping(uint32_t v) {
  if (v == 0) return 0;
  // The shift is done in 64 bits because a value above 0x80000000 needs a shift by 32, which is
  // undefined for a 32-bit type. The largest result is 33.
  long n = 1;
  while ((uint64_t{1} << (n - 1)) < v) ++n;
  return n;
}

void TOLVA_KARV::addRelated(ZelResource *res, Report &report, int selector) {
  if (res == nullptr) {
    setRc(RC_OH_NO);
    log("addRelated: Null resource passed in");
    return;
  }
  const Selection &selection = selectionOf(selector);
  // A direction without prefixes prints nothing unless all are listed: selector 2 gives forward
  // lines only, selector 3 backward ones only.
  RelatedWalk forward{&report, selection.all, &selection.forward, "      +---%-32s---> %s\n"};
  res->forEachRelationshipPartner(ZelRelationship::FORWARD, addRelatedLine, &forward);
  RelatedWalk backward{&report, selection.all, &selection.backward, "      <---%-32s---- %s\n"};
  res->forEachRelationshipPartner(ZelRelationship::BACKWARD, addRelatedLine, &backward);
}

// The resource must not be null, since its nature is read before addRelated gets to test for that.
// The report is only appended to.
void TOLVA_KARV::getDiagStatus(ZelResource *res, Report &report) {
  // The heading is printed even when no relationship matches, so an empty section is visible as
  // such.
  auto related = [&](const char *heading, int selector) {
    report.append(heading);
    addRelated(res, report, selector);
  };
  // Each dependency's state is followed by the relationships it rests on: forward ones for the
  // start, backward ones for the stop.
  auto dependencies = [&] {
    report.append("  Dependencies:\n");
    addDependencyLine(report, res, "correlation/dependency/start", "Start");
    addRelated(res, report, 2);
    addDependencyLine(report, res, "correlation/dependency/stop", "Stop");
    addRelated(res, report, 3);
  };
  const uint32_t nature = res->getVarInt("resource/nature");
  // Natures are single bits and matched whole, so a combination such as 3 ends in the default
  // case.
  switch (nature) {
    case 1:
      report.append("    type: Fixed Resource\n");
      addStatusLines(report, res, {REPORTED, OBSERVED_LINE, DESIRED_LINE, NOMINAL, AUTOMATION_LINE, STARTABLE_LINE,
                                   BINDING_LINE, COMPOUND_LINE, QUORUM_LINE});
      related("  Groups and Aggregates:\n", 1);
      related("  Binding Constraints:\n", 6);
      addConditions(report, res, "  Flags:\n",
                    {MANUAL, EXCLUDED, SUSPENDED, LOCKED, LOCK_DENIED, FORCED_DOWN, DISALLOWED, ORPHAN});
      addOrderDetails(report, res);
      dependencies();
      related("  Static Relationships:\n", 5);
      related("  Dynamic Relationships:\n", 4);
      return;
    // The three natures share one layout and differ only in the type line. Flags, orders and
    // dependencies are left out for them.
    case 2:
    case 4:
    case 16:
      report.append(nature == 2   ? "    type: Floating Aggregate\n"
                    : nature == 4 ? "    type: Concurrent Aggregate\n"
                                  : "    type: Equivalency\n");
      addStatusLines(report, res, {REPORTED, OBSERVED_LINE, DESIRED_LINE, NOMINAL, AUTOMATION_LINE, STARTABLE_LINE,
                                   BINDING_LINE, COMPOUND_LINE, QUORUM_LINE});
      related("  Constituents and Memberships:\n", 1);
      related("  Binding Constraints:\n", 6);
      addConditions(report, res, "  Binding exceptions:\n", {MEMBERS_UNBINDABLE, ORPHAN});
      related("  Dynamic Relationships:\n", 4);
      return;
    case 8:
      report.append("    type: TOLVA Resource Group\n");
      // A group has no reported line, and therefore none of the notes on node availability either.
      addStatusLines(report, res, {OBSERVED_LINE, DESIRED_LINE, NOMINAL, AUTOMATION_LINE, STARTABLE_LINE,
                                   BINDING_LINE, COMPOUND_LINE, QUORUM_LINE});
      related("  Members and Memberships:\n", 1);
      report.append("  Group Constraint: ");
      report.append(word(GROUP_CONSTRAINT, res->getVarInt("group/constraint")).c_str());
      // The line break at the start of this heading ends the group constraint's line, which word()
      // leaves open.
      related("\n  Binding Constraints:\n", 6);
      addConditions(report, res, "  Flags:\n", {EXCLUDED, SUSPENDED, LOCKED, LOCK_DENIED, FORCED_DOWN});
      addOrderDetails(report, res);
      dependencies();
      addConditions(report, res, "  Binding exceptions:\n",
                    {MEMBERS_UNBOUND, MEMBERS_FORCED_DOWN, PEERS_FORCED_DOWN, MEMBERS_UNBINDABLE});
      related("  Static Relationships:\n", 5);
      related("  Dynamic Relationships:\n", 4);
      return;
    case 32:
      report.append("    type: Node\n");
      // The only list of status lines without a binding line.
      addStatusLines(report, res, {REPORTED, OBSERVED_LINE, DESIRED_LINE, NOMINAL, AUTOMATION_LINE, STARTABLE_LINE,
                                   COMPOUND_LINE, QUORUM_LINE});
      // No "None" is wanted here, because the line on whether the node is empty always follows
      // under the same heading.
      addConditions(report, res, "  Flags:\n", {MANUAL, NODE_EXCLUDED, SUSPENDED, LOCKED, LOCK_DENIED, FORCED_DOWN},
                    false);
      // 1 is the negative answer to "empty"; any other value, 0 included, is reported as empty.
      // The cluster's line below reads its variable the same way.
      report.append(res->getVarInt("%bd:nodeEmpty") == 1 ? "    Node is not empty (there are active resources)\n"
                                                         : "    Node is empty (no active resources)\n");
      return;
    case 64:
      report.append("    type: Cluster\n");
      report.append("\nCLuster is:\n");
      // Both flags mark the loss: 0 means in quorum or in session, anything else out of it.
      report.append(res->getVarInt("flag/quorum") != 0 ? "  Out of quorum!\n" : "  In quorum\n");
      report.append(res->getVarInt("flag/session") != 0 ? "  Out of session with WQT!\n" : "  In session with WQT\n");
      switch (res->getVarInt("flag/mode")) {
        case 1: report.append("  Automated\n"); break;
        case 2: report.append("  Being brought Offline\n"); break;
        default: report.append("  Not being automated!\n"); break;
      }
      report.append(res->getVarInt("%bd:clusterEmpty") == 1 ? "  Not empty (there are active resources)\n"
                                                            : "  Empty (no active resources)\n");
      // Selector 7 lists the "InCluster" relationships in both directions.
      related("\nCluster members:\n", 7);
      report.append("Logic Deck\n       Compiled: ");
      report.append(res->getVarStr("attribute/date"));
      report.append(" ");
      report.append(res->getVarStr("attribute/time"));
      report.append("\n   Last Defect: ");
      report.append(res->getVarStr("attribute/lastapar"));
      report.append("\n       Version: ");
      report.append(res->getVarStr("attribute/vrm"));
      report.append("\n");
      return;
    default:
      // Written in hexadecimal, so that the bits of an unexpected value can be told apart.
      report.appendFormat("\n  Unrecognized resource nature (%lx)!\n", static_cast<unsigned long>(nature));
      return;
  }
}
