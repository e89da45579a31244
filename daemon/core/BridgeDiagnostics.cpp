/*
 * Serves the engine's diagnostic reports and raw work items from one bridge, for as long as that
 * bridge is the current one. Each request first compares its bridge with TOLVA_KARV::current() and
 * answers with the not-set-up text or RC_NOGO when they differ. Installing replaces the source
 * that engineDiagnostics() hands out.
 */
#include "daemon/core/internal/BridgeDiagnostics.h"

#include <list>
#include <memory>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/engineq/KARVQ.h"

namespace {

// Takes over the array and frees it with delete[] once its text is copied; null gives an empty
// string.
std::string taken(char *text) {
  std::unique_ptr<char[]> owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

bool BridgeDiagnostics::bridgeLives() const { return TOLVA_KARV::current() == &bridge_; }

std::string BridgeDiagnostics::forName(const std::string &name) {
  return bridgeLives() ? taken(bridge_.getDiagnostics(name.c_str())) : DIAGNOSTICS_NOT_SET_UP;
}

std::string BridgeDiagnostics::forObject(ResBase *object) {
  return bridgeLives() ? taken(bridge_.getDiagnostics(object)) : DIAGNOSTICS_NOT_SET_UP;
}

KARV_RC BridgeDiagnostics::executeWorkitem(const unsigned char *bytes, uint32_t length, std::string &reply) {
  reply.clear();
  if (!bridgeLives()) return RC_NOGO;
  // The engine works on the vector in place: it gets a copy of the caller's bytes.
  std::vector<unsigned char> vector(bytes, bytes + length);
  std::list<void *> actions;
  char *answer = nullptr;
  unsigned answerLength = 0;
  // Actions are collected only when the queue exists to process them, so a filled list implies
  // that gpKARVQ was set.
  const KARV_RC rc = bridge_.executeWorkitem(vector.empty() ? nullptr : vector.data(), length,
                                             gpKARVQ != nullptr ? &actions : nullptr, &answer, &answerLength);
  std::unique_ptr<char[]> owned(answer);
  if (owned) reply.assign(owned.get(), answerLength);
  if (!actions.empty()) gpKARVQ->processActions(actions);
  return rc;
}

void installBridgeDiagnostics(TOLVA_KARV *bridge) {
  static std::unique_ptr<BridgeDiagnostics> installed;
  // Cleared first, because the assignment below destroys the previous object, which
  // engineDiagnostics() would otherwise still return.
  setEngineDiagnostics(nullptr);
  installed = bridge != nullptr ? std::make_unique<BridgeDiagnostics>(*bridge) : nullptr;
  setEngineDiagnostics(installed.get());
}
