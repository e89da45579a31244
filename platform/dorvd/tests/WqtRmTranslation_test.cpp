/*
 * Checks the translation between a client's requests and those a resource manager gets, and of the
 * manager's errors back to the client. fromRmAnswer turns a failed answer into an item whose
 * number depends on the request's kind. toRmRequest gives either a manager request or an error,
 * and takes attribute ids from a class table, so those tests keep one in a temporary home. The
 * helpers build errors, handles and structured data with the cu_ functions, whose memory has to be
 * freed or handed over.
 */
#include "platform/dorvd/internal/WqtRmTranslation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/base/CuError.h"
#include "platform/wqt/WqtErrors.h"

namespace {

using dorv_wqt::WqtRequestKind;

// Builds an answer as a manager that failed would give it. The answer takes over the error package
// and frees it.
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
  // The same 65551 passes on a define but becomes MC_ERR_RM_FAILED on an online. 0x42 and
  // MC_ERR_RM_GONE are numbers the daemon maps, so they pass even there, and -1 is replaced even
  // on a define.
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
    // The manager's text is kept even where its number is replaced.
    EXPECT_NE(item.error.message.find("manager says"), std::string::npos);
  }
}

// Handles that differ only in the serial, which the tests read back from id[3].
zv_resource_handle_t handleNumber(uint32_t serial) {
  zv_resource_handle_t h{};
  cu_make_rsrc_hndl_1(7, 1, 0xA001, serial, &h);
  return h;
}

// Structured data of an unsigned 32 and, when given, an array of handles.
dorv_wqt::WqtValue onlineData(uint32_t first, std::optional<std::vector<uint32_t>> serials) {
  // Without serials the data has a single element, which differs from an empty array: the second
  // element is then missing altogether.
  zv_structured_data_t *sd = cu_new_sd_1(serials ? 2 : 1);
  sd->elements[0].data_type = ZV_UINT32;
  sd->elements[0].value.u32 = first;
  if (serials) {
    sd->elements[1].data_type = ZV_RSRC_HANDLE_PTR_ARRAY;
    sd->elements[1].value.array = cu_new_array_1(static_cast<uint32_t>(serials->size()));
    for (size_t i = 0; i < serials->size(); ++i) {
      zv_value_t h{};
      // The handle lives for one turn of the loop, so the array element must get a copy of it and
      // not this pointer.
      zv_resource_handle_t handle = handleNumber((*serials)[i]);
      h.handle = &handle;
      cu_copy_value_1(ZV_RSRC_HANDLE_PTR, &h, &sd->elements[1].value.array->elements[i]);
    }
  }
  zv_value_t v{};
  v.sd = sd;
  dorv_wqt::WqtValue value(ZV_SD_PTR, v);
  // The value has its own copy of the data by now, so the original is freed here.
  cu_free_sd_1(sd);
  return value;
}

// The handles an online's data names follow the resource's own, in order; offline, reset
// and an online without that data pass none.
TEST(WqtRmTranslation, AnOnlineCarriesTheSupportingHandlesOfItsDataAfterItsOwn) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("wqt-translation-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  dorv_hub::WqtClassTable classes(home.string());
  // The handles count only on an online whose data starts with 1 and has the array: first number 2
  // with serial 5 passes none, and neither does an offline with the same data as a valid online.
  // The order 5, 3, 9 must be kept, not sorted.
  const struct {
    WqtRequestKind kind;
    dorv_wqt::WqtValue data;
    std::vector<uint32_t> expected;  // serials after the resource's own (serial 1)
  } cases[] = {
      {WqtRequestKind::Online, onlineData(1, std::vector<uint32_t>{5, 3, 9}), {5, 3, 9}},
      {WqtRequestKind::Online, onlineData(1, std::vector<uint32_t>{}), {}},
      {WqtRequestKind::Online, dorv_wqt::WqtValue(), {}},
      {WqtRequestKind::Online, onlineData(2, std::vector<uint32_t>{5}), {}},
      {WqtRequestKind::Online, onlineData(1, std::nullopt), {}},
      {WqtRequestKind::Offline, onlineData(1, std::vector<uint32_t>{5}), {}},
      {WqtRequestKind::Reset, onlineData(1, std::vector<uint32_t>{5}), {}},
  };
  for (const auto &c : cases) {
    dorv_wqt::WqtRequest request;
    request.kind = c.kind;
    // The second handle must not be passed on. Serial 2 would otherwise show up among the serials
    // after the first and break every case, including those that expect none.
    request.handles = {handleNumber(1), handleNumber(2)};
    request.data = c.data;
    auto translated = dorv_hub::toRmRequest(request, "Rmf.Sample", classes);
    ASSERT_TRUE(std::holds_alternative<dorv_rmf2v::RMRequest>(translated));
    const std::vector<zv_resource_handle_t> &handles = std::get<dorv_rmf2v::RMRequest>(translated).handles;
    std::vector<uint32_t> serials;
    for (size_t i = 1; i < handles.size(); ++i) serials.push_back(handles[i].id[3]);
    // Guards the access to handles[0] below; the loop above does nothing on an empty list.
    ASSERT_FALSE(handles.empty());
    EXPECT_EQ(handles[0].id[3], 1u);
    EXPECT_EQ(serials, c.expected) << static_cast<int>(c.kind);
  }
  std::filesystem::remove_all(home);
}

// A query of class attributes asks by the class attributes' own ids: those named, or all of
// them; a name the class lacks is refused.
TEST(WqtRmTranslation, AClassAttributeQueryAsksByTheClassAttributesIds) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("wqt-class-attrs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  dorv_hub::WqtClassTable classes(home.string());
  // Variety has id 2 as a resource attribute and 0 as a class attribute, so a lookup in the wrong
  // numbering gives 2 where 0 is expected.
  classes.learnAttribute("Rmf.Sample", "Variety", 2);
  classes.learnClassAttribute("Rmf.Sample", "Variety", 0);
  classes.learnClassAttribute("Rmf.Sample", "SupportingClasses", 2);
  const struct {
    std::vector<std::string> names;
    std::vector<int32_t> ids;  // none: refused
  } cases[] = {{{"SupportingClasses"}, {2}}, {{"Variety"}, {0}}, {{}, {0, 2}}, {{"Name"}, {}}};
  // A set of class attributes names them by the same ids, never the resource attributes'.
  for (const WqtRequestKind kind : {WqtRequestKind::QueryClassAttrs, WqtRequestKind::SetClassAttrs}) {
    for (const auto &c : cases) {
      const bool set = kind == WqtRequestKind::SetClassAttrs;
      dorv_wqt::WqtRequest request;
      request.kind = kind;
      request.className = "Rmf.Sample";
      // A set carries its names in attrs, with -1 as the id, so the translation has to find the id
      // by name just as for a query.
      if (set)
        for (const std::string &name : c.names) request.attrs.push_back({name, -1, dorv_wqt::WqtValue::of_uint32(1)});
      else
        request.names = c.names;
      auto translated = dorv_hub::toRmRequest(request, "Rmf.Sample", classes);
      // An empty id list marks a refused case. Name was never learned for the class, so both kinds
      // fail with MC_ERR_UNKNOWN_ATTRIBUTE and no request is made.
      if (c.ids.empty()) {
        ASSERT_TRUE(std::holds_alternative<dorv_wqt::WqtError>(translated));
        EXPECT_EQ(std::get<dorv_wqt::WqtError>(translated).number, MC_ERR_UNKNOWN_ATTRIBUTE);
        continue;
      }
      ASSERT_TRUE(std::holds_alternative<dorv_rmf2v::RMRequest>(translated));
      const dorv_rmf2v::RMRequest &rm = std::get<dorv_rmf2v::RMRequest>(translated);
      // A query's ids are in rm.ids and a set's in rm.values. Joining both lists lets one
      // comparison serve both kinds, and an id given in both places would show as a duplicate.
      std::vector<int32_t> ids = rm.ids;
      for (uint32_t i = 0; i < rm.values.count(); ++i) ids.push_back(rm.values[i].attribute_id);
      // No names means every class attribute for a query, here 0 and 2, but nothing to change for
      // a set.
      if (set && c.names.empty()) EXPECT_TRUE(ids.empty());
      else EXPECT_EQ(ids, c.ids) << static_cast<int>(kind);
    }
  }
  std::filesystem::remove_all(home);
}

}  // namespace
