// The checks of a resource group's definition against the model.
#include <cstring>
#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/ResourceGroupRccp.h"
#include "daemon/model/Equivalency.h"
#include "daemon/model/Node.h"
#include "daemon/support/OmbrelMessages.h"

namespace {

struct Rule {
  int errorId;
  int message;
};
constexpr Rule NAME_TAKEN{0x32, 31}, BAD_ALLOWED_NODE{0x33, 32}, BAD_PRIORITY{0x36, 35},
    BAD_MEMBER_LOCATION{0x38, 37}, BAD_NOMINAL_STATE{0x39, 38}, EMPTY_TREE{0x41, 46};
constexpr uint32_t MAX_PRIORITY = 200;

bool noHandle(const zv_resource_handle_t *handle) {
  static const zv_resource_handle_t none{};
  return handle == nullptr || std::memcmp(handle, &none, sizeof none) == 0;
}

// The node or node equivalency a handle names, or null.
ResBase *allowedNodeOf(TOLVA &tolva, const zv_resource_handle_t *handle) {
  if (ResBase *node = tolva.findRsrcByRH(LISTNODE, handle)) return node;
  auto *equivalency = static_cast<Equivalency *>(tolva.findRsrcByRH(LISTEQU, handle));
  if (equivalency != nullptr && equivalency->getMbrClass() == "VEK.PeerNode") return equivalency;
  return nullptr;
}

template <class... Inserts>
cu_error_t *ruleError(const Rule &rule, Inserts... inserts) {
  return pkgError(rule.errorId, rule.message, "verifyRGObj", __LINE__, __FILE__, nullptr, inserts...);
}

}  // namespace

cu_error_t *verifyRGObj(TOLVA &tolva, const zv_resource_handle_t *allowedNodeHandle, const char *name,
                        uint32_t memberLocation, uint32_t priority, uint32_t nominalState, ResBase *&allowedNode,
                        bool keepGoing) {
  cu_error_t *last = nullptr;
  auto fail = [&](cu_error_t *error) {
    if (last != nullptr) cu_rel_error_1(last);
    last = error;
    return !keepGoing;
  };
  if (name != nullptr && *name != '\0' && tolva.findRsrcByName(LISTRG, name) != nullptr &&
      fail(ruleError(NAME_TAKEN, name)))
    return last;
  if (priority > MAX_PRIORITY && fail(ruleError(BAD_PRIORITY))) return last;
  if (memberLocation > 1 && fail(ruleError(BAD_MEMBER_LOCATION, static_cast<int>(memberLocation)))) return last;
  if (nominalState > 1 && fail(ruleError(BAD_NOMINAL_STATE, static_cast<int>(nominalState)))) return last;
  // A new group has no members: it cannot be asked online.
  if (nominalState == 0 && fail(ruleError(EMPTY_TREE, name != nullptr ? name : ""))) return last;
  if (noHandle(allowedNodeHandle)) {
    allowedNode = tolva.getDefaultEqu();
  } else {
    allowedNode = allowedNodeOf(tolva, allowedNodeHandle);
    if (allowedNode == nullptr) {
      if (keepGoing) allowedNode = tolva.getDefaultEqu();
      fail(ruleError(BAD_ALLOWED_NODE));
    }
  }
  return last;
}
