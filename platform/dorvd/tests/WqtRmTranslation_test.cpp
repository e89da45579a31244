#include "platform/dorvd/internal/WqtRmTranslation.h"

#include <gtest/gtest.h>

#include "platform/base/CuError.h"
#include "platform/wqt/WqtErrors.h"

namespace {

using dorv_wqt::WqtRequestKind;

dorv_rmf2v::RMAnswer failedWith(int32_t id) {
  dorv_rmf2v::RMAnswer answer;
  cu_error_t *error = nullptr;
  EXPECT_EQ(cu_pkg_error_1(&error, id, nullptr, "none.cat", 1, 1, "manager says %1$d", id), 0);
  answer.error.reset(error);
  return answer;
}

// A manager's own number reaches the client, except on online, offline and reset, whose
// answers carry only the numbers the daemon maps.
TEST(WqtRmTranslation, ManagerErrorNumbersPassExceptWhereTheDaemonMapsThem) {
  const struct {
    int32_t id;
    WqtRequestKind kind;
    uint32_t expected;
  } cases[] = {
      {65551, WqtRequestKind::Define, 65551},  {65551, WqtRequestKind::SetHandle, 65551},
      {7, WqtRequestKind::Define, 7},          {65551, WqtRequestKind::Online, MC_ERR_RM_FAILED},
      {65551, WqtRequestKind::Reset, MC_ERR_RM_FAILED}, {0x42, WqtRequestKind::Offline, 0x42},
      {static_cast<int32_t>(MC_ERR_RM_GONE), WqtRequestKind::Online, MC_ERR_RM_GONE},
      {-1, WqtRequestKind::Define, MC_ERR_RM_FAILED},
  };
  for (const auto &c : cases) {
    const dorv_wqt::WqtAnswerItem item = dorv_hub::fromRmAnswer(failedWith(c.id), c.kind);
    EXPECT_EQ(item.error.number, c.expected) << c.id;
    EXPECT_NE(item.error.message.find("manager says"), std::string::npos);
  }
}

}  // namespace
