// The daemon's audit-log resource: one VEK.AuditLog resource that names the daemon's message
// catalogue, its message set and the message that describes its entries.
#include <memory>

#include "daemon/cluster/ClusterStartup.h"
#include "daemon/cluster/internal/StartupResponses.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/wqt/RMACCommandGroupV1.h"
#include "platform/wqt/RMACRequests.h"
#include "platform/wqt/RMACSessionV1.h"

namespace {

constexpr uint32_t AUDIT_MESSAGE_SET = 1;
constexpr uint32_t AUDIT_DESCRIPTION_ID = 106;

// The attribute only points at the strings, so they must outlive the request that uses it; the
// literals passed here do. The const_cast is there because the fields take a plain char pointer.
mc_attribute_t textAttr(const char *name, const char *text) {
  mc_attribute_t a{};
  a.mc_at_name = const_cast<char *>(name);
  a.mc_at_dtype = ZV_CHAR_PTR;
  a.mc_at_value.text = const_cast<char *>(text);
  return a;
}

mc_attribute_t numberAttr(const char *name, uint32_t number) {
  mc_attribute_t a{};
  a.mc_at_name = const_cast<char *>(name);
  a.mc_at_dtype = ZV_UINT32;
  a.mc_at_value.u32 = number;
  return a;
}

}  // namespace

void ClusterStartup::initAuditLogEntry(RMACCommandGroupV1 *group) {
  // Without a session nothing is defined and no error is reported.
  if (gpRMACSession == nullptr) return;
  const mc_attribute_t attrs[] = {textAttr("Name", "Ombrel"), textAttr("MessageCatalog", "VEK.Ombrel.cat"),
                                  numberAttr("MessageSet", AUDIT_MESSAGE_SET),
                                  numberAttr("DescriptionId", AUDIT_DESCRIPTION_ID)};
  // The 4 is the length of attrs and must change with it.
  RMACDefineResourceRequestV1 request("VEK.AuditLog", attrs, 4, 0);
  int rc = 0;
  if (group == nullptr) {
    DefResp response;
    rc = gpRMACSession->submitRequest(&request, &response);
  } else {
    auto response = std::make_shared<DefResp>();
    // The group is sent later by its maker, after this function has returned, so the response
    // cannot live on the stack as it does in the other branch. Only an accepted submission is
    // kept; after a refusal the response goes at the end of the block.
    rc = gpRMACSession->submitRequest(group->getIndex(), &request, response.get());
    if (rc == 0) its_GroupResponses.push_back(response);
  }
  if (rc != 0) traceError("TOLVA::initAuditLogEntry() submitRequest rc = %d", rc);
}
