// Diagnostic reports: the engine's view of one resource for an administrator, by engine
// name with an optional section suffix or by daemon object. The report is read while the
// engine lock is held on the calling thread; it changes nothing in the engine.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "daemon/bridge/KarvReport.h"
#include "engine/facade/Zel_KARVE.h"
#include "engine/model/ZelAgentVote.h"
#include "engine/model/ZelResource.h"

namespace {

using Report = TOLVA_KARV::Report;

// Each section has its own bit, so a set of sections is an OR of them: "/all" gives 1 | 2 | 4 | 8
// = 15, and getDiagnostics tests the bits one by one.
enum Section : unsigned { VARIABLES = 1, HISTORY = 2, REQUESTS = 4, VOTES = 8 };

constexpr std::size_t MAX_DIAGNOSED_NAME = 255;

// A text of `size` characters (at least the text's own) as the caller's array.
char *newText(const char *text, std::size_t size = 0) {
  const std::size_t length = std::strlen(text);
  // The array always has room for the text and its terminator: a 23-character text with size 128
  // gets 128 characters, with size 0 it gets 24. It comes from new[], so whoever ends up with it
  // must release it with delete[].
  char *copy = new char[std::max(size, length + 1)];
  std::memcpy(copy, text, length + 1);
  return copy;
}

// The sections a tail selects; 0 for a tail that stays part of the name.
unsigned sectionsOf(const char *tail) {
  // A tail has to match in full, slash and case included, so "/var" or "/VARS" selects nothing.
  static const struct {
    const char *suffix;
    unsigned sections;
  } suffixes[] = {{"/vars", VARIABLES},
                  {"/hist", HISTORY},
                  {"/reqs", REQUESTS},
                  {"/votes", VOTES},
                  {"/all", VARIABLES | HISTORY | REQUESTS | VOTES}};
  for (const auto &suffix : suffixes)
    if (std::strcmp(tail, suffix.suffix) == 0) return suffix.sections;
  return 0;
}

const char *idOf(const ZelImmStr &id) { return id.getText().c_str(); }

// The order with its word for the request kinds that have one.
void addActionLine(Report &report, const char *requestId, uint32_t orderId) {
  // Stays null for an order without a word. Order 4 reads "(Offline)" under desiredStatus but
  // "(Move)" under desiredMove, so the request id has to be checked along with the number.
  const char *word = nullptr;
  if (std::strcmp(requestId, "desiredStatus") == 0)
    word = orderId == 4 ? "  (Offline)" : orderId == 8 ? "  (Online)" : nullptr;
  else if (std::strcmp(requestId, "desiredMove") == 0 && orderId == 4)
    word = "  (Move)";
  report.appendFormat("\n   Action: %8uX", orderId);
  report.append(word);
}

const char *sourceIdOf(ZelAgent::Request *request) {
  ZelAgent::Request::Source *source = request->getSource();
  return source != nullptr ? idOf(source->getId()) : "";
}

// Callback of the request walk in getDiagnostics; data must point to that call's Report, since the
// cast cannot check it.
int addRequest(ZelAgent::Request *request, void *data) {
  auto &report = *static_cast<Report *>(data);
  report.append("     Type: ");
  report.append(idOf(request->getId()));
  report.append("\n   Source: ");
  report.append(sourceIdOf(request));
  addActionLine(report, idOf(request->getId()), request->getOrderId());
  report.appendFormat("\n Priority: %8uX\n", request->getPriority());
  if (request->isLock()) report.append("     REQUEST IS LOCKED\n");
  return 1;
}

// The order and priority are the vote's own, while type, source and owning resource come from the
// request behind it.
int addVote(ZelAgent::Request::Vote *vote, void *data) {
  auto &report = *static_cast<Report *>(data);
  ZelAgent::Request *request = vote->getRequest();
  report.append("     Type: ");
  report.append(idOf(request->getId()));
  addActionLine(report, idOf(request->getId()), vote->getOrderId());
  report.appendFormat("\n Priority: %8uX", vote->getPriority());
  // A vote's status belongs to a particular resource, here the one being reported, and bit 4 in it
  // marks the winner: status 6 prints Yes, status 3 prints No.
  report.appendFormat("\n IsWinning: %s", (vote->getStatusOn(report.getResource()) & 4) != 0 ? "Yes" : "No");
  report.append("\n   Source: ");
  report.append(sourceIdOf(request));
  report.append("\n Resource: ");
  ZelResource *owner = request->getOwnerResource();
  report.append(owner != nullptr ? idOf(owner->getId()) : "");
  report.append("\n");
  return 1;
}

int addVariable(const char *name, unsigned number, const char *text, void *data) {
  auto &report = *static_cast<Report *>(data);
  report.appendFormat("  %8uX  %s", number, name != nullptr ? name : "");
  if (text != nullptr) report.appendFormat("  (%s)", text);
  report.append("\n");
  return 1;
}

// History messages grouped by their record's (token, begin date, begin time); the triple
// last printed carries over from one walk to the next.
struct HistoryWalk {
  Report *report;
  // All zero at the start, so the first message gets a header unless its own triple is all zero.
  uint32_t token = 0, date = 0, time = 0;
};

int addHistoryMessage(uint32_t token, uint32_t begDate, uint32_t begTime, uint32_t, uint32_t, const char *footprint,
                      const char *message, void *data) {
  auto &walk = *static_cast<HistoryWalk *>(data);
  // A change in any one of the three starts a new header: the triples (5,1,1), (5,1,1), (6,1,1)
  // give three messages under two headers.
  if (token != walk.token || begDate != walk.date || begTime != walk.time) {
    walk.report->appendFormat("  %8uX%8uX%8uX ", token, begDate, begTime);
    walk.report->append(footprint);
    walk.report->append("\n");
    walk.token = token;
    walk.date = begDate;
    walk.time = begTime;
  }
  walk.report->append(message);
  walk.report->append("\n");
  return 1;
}

}  // namespace

// Turns the object into its engine name and leaves the lock, the lookup and the report to the
// overload by name. The refusals here return a text of their own because there is no name yet to
// pass on.
char *TOLVA_KARV::getDiagnostics(ResBase *res, diag_type type) {
  constexpr std::size_t SHORT_TEXT = 128;
  if (my_tolva == nullptr) {
    log("getDiagnostics: TOLVA pointer not set");
    return newText("TOLVA Pointer not set!\n", SHORT_TEXT);
  }
  if (my_karve == nullptr) {
    log("getDiagnostics: MY_KARVE pointer not set");
    return newText("MY_KARVE Pointer not set!\n", SHORT_TEXT);
  }
  if (res == nullptr) {
    log("getDiagnostics: Null resource passed in");
    return newText("Null resource passed as a parameter!\n", SHORT_TEXT);
  }
  std::unique_ptr<char[]> name(getName(res));
  return getDiagnostics(name.get(), type);
}

// Checks the name, splits off the suffix, then takes the lock for the lookup and the section
// walks. The status is written for any resource found, even without a suffix; the selected
// sections follow in the fixed order requests, votes, variables, history.
char *TOLVA_KARV::getDiagnostics(const char *name, diag_type) {
  Report report;
  // Used only before the lock is taken, which is why it logs and answers in text but leaves my_rc
  // alone.
  auto refuse = [&](const char *line, const char *text) {
    log(line);
    report.append(text);
    return report.read(true);
  };
  if (my_tolva == nullptr) return refuse("getDiagnostics: TOLVA pointer not set", "TOLVA Pointer not set!\n");
  if (my_karve == nullptr) return refuse("getDiagnostics: MY_KARVE pointer not set", "MY_KARVE Pointer not set!\n");
  if (name == nullptr)
    return refuse("getDiagnostics: Null res_name passed in!", "Null resource name passed as a parameter!\n");
  if (*name == '\0')
    return refuse("getDiagnostics: Empty res_name passed in!", "Empty resource name passed as a parameter!\n");
  // The limit covers the name as passed, suffix included: 252 characters plus "/vars" make 257 and
  // are refused.
  if (std::strlen(name) > MAX_DIAGNOSED_NAME)
    return refuse("getDiagnostics: res_name longer than 255 chars passed in!",
                  "Resource name longer than 255 charcaters!\n");

  std::string resourceName = name;
  const std::size_t tailAt = resourceName.rfind('/');
  // Without a slash the whole name is compared, and since each suffix starts with one the result
  // is 0, so erase never sees npos. "db/disk/vars" becomes "db/disk" with the variables; "db/disk"
  // keeps its unknown tail "/disk".
  const unsigned sections = sectionsOf(name + (tailAt == std::string::npos ? 0 : tailAt));
  if (sections != 0) resourceName.erase(tailAt);
  report.append("Resource: ");
  report.append(resourceName.c_str());
  report.append("\n");

  // Only the lock's holder may touch my_rc, so a failure here leaves it alone.
  if (const int obtained = my_karve->ObtainLock(1); obtained != 0) {
    log("getDiagnostics: Unable to obtain KARVE lock - rc", static_cast<long>(obtained));
    return report.read(true);
  }
  // The pointer is the engine's own object, so it is used only up to ReleaseLock. No branch in
  // between returns early, which keeps the lock paired with its release.
  ZelResource *res = my_karve->findResource(resourceName.c_str());
  if (res == nullptr) {
    setRc(RC_SNO);
    report.append("\n  Not loaded into the KARVE.\n");
  } else {
    getDiagStatus(res, report);
    if (sections & REQUESTS) {
      report.append("Requests:\n\n");
      res->forEachRequest(addRequest, &report);
      report.append("\nEnd of Requests.\n");
    }
    if (sections & VOTES) {
      // Has to come before the walk, because addVote asks each vote for its status on this
      // resource.
      report.setResource(res);
      report.append("Votes:\n\n");
      res->forEachVote(addVote, &report);
      report.append("\nEnd of Votes.\n");
    }
    if (sections & VARIABLES) {
      report.append("Variables:\n\n");
      res->forEachVariable(addVariable, &report);
      report.append("\nEnd of Variables.\n");
    }
    if (sections & HISTORY) {
      // One walk serves both histories below, so a first cluster message with the same triple as
      // the last resource message gets no header of its own.
      HistoryWalk walk{&report};
      report.append("History:\n\n");
      res->forEachResourceHistoryMsg(addHistoryMessage, &walk);
      report.append("\nEnd of History.\n");
      if (res->getVarInt("resource/nature") == 64) {
        report.append("\nCluster History:\n\n");
        my_karve->forEachGlobalHistoryMsg(addHistoryMessage, &walk);
        report.append("\nEnd of Cluster History.\n");
      }
    }
  }
  // The report is complete by now, so a failed release is logged and the text still returned;
  // my_rc stays as it was.
  if (const int released = my_karve->ReleaseLock(); released != 0)
    log("getDiagnostics: Unable to release KARVE lock - rc", static_cast<long>(released));
  return report.read(true);
}
