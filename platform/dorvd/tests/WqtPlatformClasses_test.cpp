// The class properties dorvd answers: the platform's own classes by their kind, every other
// class with a control interface, and move support where its manager's schema has a dynamic
// "MoveState".
#include "platform/dorvd/internal/WqtPlatformClasses.h"

#include <gtest/gtest.h>

namespace dorv_hub {
namespace {

TEST(WqtPlatformClasses, PropertiesFollowTheClassAndItsServedSchema) {
  const dorv_wqt::WqtClassSchema moving{"VEK.Test", {{"Name", ZV_CHAR_PTR, {}, 1, false},
                                                     {"MoveState", ZV_SD_PTR, {}, 2, true}}};
  const dorv_wqt::WqtClassSchema persistentMove{"VEK.Test", {{"MoveState", ZV_SD_PTR, {}, 2, false}}};
  const dorv_wqt::WqtClassSchema still{"VEK.Test", {{"OpState", ZV_UINT32, {}, 1, true}}};
  const struct {
    const char *name;
    const dorv_wqt::WqtClassSchema *served;
    uint32_t properties;
  } cases[] = {
      {"VEK.PeerNode", nullptr, MC_RSRC_CLASS_MTYPE_SUBDIVIDED},
      {"VEK.PeerDomain", nullptr, MC_RSRC_CLASS_MTYPE_GLOBALIZED},
      {"VEK.AuditLog", nullptr, MC_RSRC_CLASS_MTYPE_CENTRALIZED},
      {"VEK.Test", nullptr, MC_RSRC_CLASS_HAS_CTRL_INTERFACE},
      {"VEK.Test", &still, MC_RSRC_CLASS_HAS_CTRL_INTERFACE},
      {"VEK.Test", &persistentMove, MC_RSRC_CLASS_HAS_CTRL_INTERFACE},
      {"VEK.Test", &moving, MC_RSRC_CLASS_HAS_CTRL_INTERFACE | MC_RSRC_CLASS_SUPPORTS_MOVE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wqtClassProperties(c.name, c.served), c.properties);
  }
}

}  // namespace
}  // namespace dorv_hub
