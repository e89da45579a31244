// The daemon's audit-log resource, defined through WQT as a resource of VEK.AuditLog that
// names the daemon's catalogue, its message set and the description of its entries.
#include "daemon/cluster/testing/ClusterFixture.h"
#include "platform/wqt/RMACRequests.h"

using namespace cluster_unit;

namespace {

// Outside the class ids ClusterFixture adds, which end at 0x24.
inline constexpr wqt_resource_class_id_t AUDIT_ID = 0x30;

// Gathers the handles of an enumeration over its records. A record with an error adds none, so a
// failed enumeration looks like an empty one here.
struct Handles : RMACEnumerateResourcesResponseV1 {
  int processIndividualResponse(mc_enumerate_rsp_t *record) override {
    if (record->mc_error.mc_errnum != 0) return 0;
    for (uint32_t i = 0; i < record->mc_count; ++i) handles.push_back(record->mc_rsrc_hndls[i]);
    return 0;
  }
  std::vector<zv_resource_handle_t> handles;
};

}  // namespace

TEST_F(ClusterFixture, TheAuditLogEntryIsOneResourceNamingTheCatalogue) {
  FakeClass audit;
  audit.schema = {"VEK.AuditLog",
                  {{"Name", ZV_CHAR_PTR, {}},
                   {"MessageCatalog", ZV_CHAR_PTR, {}},
                   {"MessageSet", ZV_UINT32, {}},
                   {"DescriptionId", ZV_UINT32, {}}}};
  audit.id = AUDIT_ID;
  server.addClass(std::move(audit));
  start();
  // The response runs on this thread within submitRequest, so a local object is enough and its
  // handles are complete when the call returns.
  auto count = [&](const char *select) {
    RMACEnumerateResourcesRequestV1 request("VEK.AuditLog", select);
    Handles found;
    EXPECT_EQ(session->submitRequest(&request, &found), 0);
    return found.handles.size();
  };
  EXPECT_EQ(count(nullptr), 0u);
  tolva->initAuditLogEntry(nullptr);
  EXPECT_EQ(count("Name == \"Ombrel\" && MessageCatalog == \"VEK.Ombrel.cat\" && MessageSet == 1 && "
                  "DescriptionId == 106"),
            1u);
  // Differs from the matching selection only in the description id, which shows that the 1 above
  // comes from the attribute values and not from a select string without effect.
  EXPECT_EQ(count("DescriptionId == 107"), 0u);
}
