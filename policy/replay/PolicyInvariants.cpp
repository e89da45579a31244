/*
 * Turns a driver's records into lines of text, one per broken rule. The check runs through facade
 * calls, sequences with their orders, trace lines and the driver's own findings, and keeps an
 * index into each, so that a later call sees only what was added since. An instance therefore
 * belongs to one driver whose records only grow; after they are cleared, the old indexes would
 * skip new entries. Orders are judged against the engine's state at the time of the check, so it
 * has to run before another sequence changes that state.
 */
#include "policy/replay/PolicyInvariants.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "policy/replay/PlacementAudit.h"

namespace bridge_replay {
namespace {

bool oneOf(std::uint32_t value, std::initializer_list<std::uint32_t> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

std::string hex(std::uint32_t value) {
  // The longest text is "0x" with eight digits and the terminator, 11 characters in all.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// The procedure a "KARVE-PCODE <id>.<n>:<instruction>" line names.
std::string procedureOf(const std::string &line) {
  const std::string prefix = "KARVE-PCODE ";
  const std::size_t colon = line.rfind(':');
  // The search for the dot runs backwards from the last colon, so dots inside the id survive:
  // "KARVE-PCODE A.B.3:12" gives "A.B". A line of another shape gives an empty string.
  const std::size_t dot = line.rfind('.', colon);
  if (line.rfind(prefix, 0) != 0 || colon == std::string::npos || dot == std::string::npos || dot < prefix.size())
    return {};
  return line.substr(prefix.size(), dot - prefix.size());
}

bool endsWith(const std::string &text, const std::string &tail) {
  // The tail must be the whole text or follow a dot: "X.MAIN" matches "MAIN", "XMAIN" does not.
  // The size test comes first so that the start position cannot wrap below zero.
  return text == tail || (text.size() > tail.size() && text.compare(text.size() - tail.size() - 1, std::string::npos,
                                                                    "." + tail) == 0);
}

}  // namespace

std::vector<std::string> PolicyInvariants::check(PolicyDriver &replay) {
  std::vector<std::string> violations;
  checkCalls(replay, violations);
  checkSequences(replay, violations);
  checkTraces(violations);
  const std::vector<std::string> &findings = replay.findings();
  for (; iv_findings < findings.size(); ++iv_findings) violations.push_back(findings[iv_findings]);
  // This is current state rather than a record, so it is reported again by each check until the
  // update is closed.
  if (replay.configurationUpdateOpen()) violations.push_back("a configuration update is left open");
  return violations;
}

void PolicyInvariants::checkCalls(const PolicyDriver &replay, std::vector<std::string> &violations) {
  const std::vector<FacadeCall> &calls = replay.facadeCalls();
  for (; iv_calls < calls.size(); ++iv_calls) {
    const FacadeCall &call = calls[iv_calls];
    const std::string where = " in " + call.command + " (sequence " + std::to_string(call.sequence) + ")";
    // A work item may return up to 4 without a violation, while an evaluation must return exactly
    // 0.
    if (call.call == "executeWorkitem" && call.result > 4)
      violations.push_back("MAIN gave " + std::to_string(call.result));
    else if (call.call == "Zel_Ins_End_Workitem" && call.result > 4)
      violations.push_back("Zel_Ins_End_Workitem gave " + std::to_string(call.result) + where);
    else if (call.call == "Zel_Ins_Evaluate" && call.result != 0)
      violations.push_back("Zel_Ins_Evaluate gave " + std::to_string(call.result) + where);
  }
}

void PolicyInvariants::checkSequences(PolicyDriver &replay, std::vector<std::string> &violations) {
  const std::vector<SequenceRecord> &sequences = replay.sequences();
  for (; iv_sequences < sequences.size(); ++iv_sequences) {
    const SequenceRecord &sequence = sequences[iv_sequences];
    // The cap itself already counts as a violation: with the default, 9999 passes are accepted and
    // 10000 are reported.
    if (sequence.evaluationPasses >= iv_uPassCap)
      violations.push_back("sequence " + std::to_string(sequence.number) + " took " +
                           std::to_string(sequence.evaluationPasses) + " evaluation passes");
    for (const HarvestedOrder &order : sequence.orders) checkOrder(replay, order, violations);
  }
}

void PolicyInvariants::checkOrder(PolicyDriver &replay, const HarvestedOrder &order,
                                  std::vector<std::string> &violations) {
  auto violation = [&](const std::string &what) { violations.push_back(order.describe() + ": " + what); };
  auto require = [&](std::initializer_list<const char *> variables) {
    // Each missing variable gets its own line, and the caller goes on with its remaining checks.
    for (const char *variable : variables)
      if (!order.has(variable)) violation(std::string("no \"") + variable + "\"");
  };
  const std::string object = replay.engineNameOfPointer(order.text("config/pointer"));
  const ZelResource *engine = replay.facade().findResource(order.resource.c_str());
  // An unknown resource gets nature 0, which fails the tests for 1 and 32 below and bypasses the
  // group checks for 8.
  const std::uint32_t nature = engine != nullptr ? engine->getVarInt("resource/nature") : 0;
  const bool isCluster = order.resource == "Cluster";
  if (order.role == "ClusterManager") {
    // Handled before the other ids because it needs only the pointer and may concern a resource of
    // any nature.
    if (order.orderId == 0x1000) {
      require({"config/pointer"});
      if (object.empty()) violation("\"config/pointer\" names no daemon object");
      return;
    }
    if (!oneOf(order.orderId, {1, 2, 4})) return violation("unexpected order id");
    if (order.orderId == 4)
      require({"config/pointer", "flag/failed", "request/reset/node"});
    else
      require({"config/pointer", "flag/failed"});
    if (nature != 1) violation("on a resource of nature " + std::to_string(nature));
    if (object.empty()) violation("\"config/pointer\" names no daemon object");
    // Supporters and placement matter only for id 1, the online; the other ids are finished here.
    if (order.orderId != 1) return;
    // Taking front() relies on supporters() giving no empty entries: each is an engine name or "?"
    // with a partner's name.
    for (const std::string &supporter : replay.supporters(order.resource))
      if (supporter.front() == '?') violation("supporter " + supporter.substr(1) + " names no daemon object");
    for (const std::string &conflict : placementConflicts(replay.facade(), order.resource)) violation(conflict);
    return;
  }
  if (order.role != "CMObserver") return;
  // The bridge parses the pointer before it looks at the order; the null one is the cluster's.
  if (order.has("config/pointer") && object.empty() && !(isCluster && order.text("config/pointer") == "0x0"))
    violation("\"config/pointer\" names no daemon object");
  switch (order.orderId) {
    case 1:
      require({"config/pointer"});
      // Only a resource of nature 8, a group, must carry the status variables checked below.
      if (nature != 8) return;
      require({"status/binding", "status/observed", "status/desired", "group/quorum", "order/move/phase"});
      // Each allowed value is a single bit, so a combination such as 0x300 is a violation, and so
      // is 0. The three lists after this one do accept 0.
      if (!oneOf(order.number("status/observed"),
                 {0x200, 0x400, 0x2000, 0x100, 0x1000, 1, 4, 2, 8, 0x800, 0x4000}))
        violation("status/observed " + hex(order.number("status/observed")));
      if (!oneOf(order.number("status/desired"), {0, 1, 2, 4}))
        violation("status/desired " + hex(order.number("status/desired")));
      if (!oneOf(order.number("group/quorum"), {0, 1, 2, 4, 8, 0x10}))
        violation("group/quorum " + hex(order.number("group/quorum")));
      if (!oneOf(order.number("order/move/phase"), {0, 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400}))
        violation("order/move/phase " + hex(order.number("order/move/phase")));
      return;
    case 2:
      require({"config/pointer", "node/excluded", "flag/mode"});
      if (nature != 32) violation("node empty on a resource of nature " + std::to_string(nature));
      return;
    case 4:
      require({"config/pointer", "flag/mode"});
      if (!isCluster) violation("cluster empty on a resource other than \"Cluster\"");
      return;
    case 0x1000:
      require({"config/pointer"});
      if (isCluster) violation("disconnect of \"Cluster\"");
      return;
    default: violation("unexpected order id");
  }
}

void PolicyInvariants::checkTraces(std::vector<std::string> &violations) {
  const std::vector<std::string> lines = recorded::tracesFrom(iv_traces);
  std::string procedure;
  for (const std::string &line : lines) {
    // A procedure name holds only for the line right after it, because any other line clears it. A
    // return code that follows some other trace line is therefore not attributed to a procedure or
    // reported.
    if (line.rfind("KARVE-PCODE ", 0) == 0) {
      procedure = procedureOf(line);
      continue;
    }
    if (line.rfind("KARVE-SETRETCODE ", 0) == 0) {
      // 17 is the length of "KARVE-SETRETCODE " with its space. Text without a number reads as 0
      // and passes.
      const int code = std::atoi(line.c_str() + 17);
      // Codes from 4 upwards count here, but procedures named FACADE or MAIN, alone or as the last
      // dotted part, are exempt.
      if (code >= 4 && !procedure.empty() && !endsWith(procedure, "FACADE") && !endsWith(procedure, "MAIN"))
        violations.push_back("procedure " + procedure + ": " + line);
    }
    procedure.clear();
  }
  // Advancing by the lines actually fetched, not by the store's present count, leaves traces added
  // during the loop for the next check.
  iv_traces += lines.size();
}

}  // namespace bridge_replay
