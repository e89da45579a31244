// Fuzz target of replicated request bodies, as peers send them: the body check, then the
// message applied to a group and to a temporary object, on the master and on another node,
// at both code levels. A body the check refuses changes nothing; an accepted one leaves the
// object's listing well formed. The first input byte chooses the case, the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemon/core/TOLVA.h"
#include "daemon/engineq/KARVQ.h"
#include "daemon/model/RG.h"
#include "daemon/model/RequestMessage.h"
#include "daemon/support/DaemonGlobals.h"

namespace {

struct World {
  World() {
    gpTOLVA = &central;
    gpKARVQ = &queue;  // not started: queued work is freed at once, with its work list
    zv_resource_handle_t own{};
    cu_make_rsrc_hndl_1(0x10, 0, 0, 1, &own);
    if (ModelBuilder(central.modelHost())
            .createRGObj(&own, nullptr, "fuzzed", 0, 0, WQT_OPSTATE_OFFLINE, nullptr, group, nullptr, nullptr, nullptr,
                         false) != nullptr)
      std::abort();
    temporary = new ResBase(&central.modelHost());
  }
  TOLVA central;
  KARVQ queue;
  RG *group = nullptr;
  ResBase *temporary = nullptr;
};

std::string listing(ResBase *object, bool rg) {
  void *packet = nullptr;
  uint32_t length = 0;
  object->listRequest(packet, length, 1, rg);
  std::string text(static_cast<char *>(packet), length);
  std::free(packet);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static World world;
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const char *body = reinterpret_cast<const char *>(data + 1);
  const size_t length = size - 1;
  const bool userFields = (choice & 1) != 0, onGroup = (choice & 2) != 0, master = (choice & 4) != 0;
  gActiveTOLVA_VN = userFields ? 0x01020007 : 0x01020003;
  world.central.role().setMaster(master);
  ResBase *target = onGroup ? static_cast<ResBase *>(world.group) : world.temporary;

  RequestMessage message;
  const bool accepted = readRequestBody(body, length, userFields, message);
  const std::string before = listing(target, onGroup);
  target->modifyRequest(body, static_cast<unsigned>(length), onGroup);
  const std::string after = listing(target, onGroup);
  if (!accepted && after != before) std::abort();
  if (accepted && message.priority > REQUEST_MAX_PRIORITY) std::abort();
  // Every line of the listing ends where the format says, whatever the texts held.
  size_t lines = 0;
  for (char c : after) lines += c == '\n' ? 1 : 0;
  {
    std::lock_guard<std::mutex> guard(target->getReqLock());
    if (lines != target->getRequest()->size()) std::abort();
  }
  // The lists stay small: each input starts from no requests.
  target->getRequestsAndClear();
  return 0;
}
