#include "daemon/core/internal/BridgeDiagnostics.h"

#include <list>
#include <memory>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/engineq/KARVQ.h"

namespace {

std::string taken(char *text) {
  std::unique_ptr<char[]> owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

std::string BridgeDiagnostics::forName(const std::string &name) { return taken(bridge_.getDiagnostics(name.c_str())); }

std::string BridgeDiagnostics::forObject(ResBase *object) { return taken(bridge_.getDiagnostics(object)); }

KARV_RC BridgeDiagnostics::executeWorkitem(const unsigned char *bytes, uint32_t length, std::string &reply) {
  reply.clear();
  // The engine works on the vector in place: it gets a copy of the caller's bytes.
  std::vector<unsigned char> vector(bytes, bytes + length);
  std::list<void *> actions;
  char *answer = nullptr;
  unsigned answerLength = 0;
  const KARV_RC rc = bridge_.executeWorkitem(vector.empty() ? nullptr : vector.data(), length,
                                             gpKARVQ != nullptr ? &actions : nullptr, &answer, &answerLength);
  std::unique_ptr<char[]> owned(answer);
  if (owned) reply.assign(owned.get(), answerLength);
  if (!actions.empty()) gpKARVQ->processActions(actions);
  return rc;
}

void installBridgeDiagnostics(TOLVA_KARV *bridge) {
  static std::unique_ptr<BridgeDiagnostics> installed;
  setEngineDiagnostics(nullptr);
  installed = bridge != nullptr ? std::make_unique<BridgeDiagnostics>(*bridge) : nullptr;
  setEngineDiagnostics(installed.get());
}
