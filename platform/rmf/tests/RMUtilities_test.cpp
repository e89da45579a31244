// The framework's utilities: common errors, exceptions mapped to errors, client
// responses mapped to errors, structured data from immediate values, value sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMValues.h"

namespace {

using namespace dorv_rmf2v;

// Checks the helpers one at a time, with no control point or daemon involved. Errors are created
// through the C interface or mapped from exceptions and client responses, then judged by id and
// message text. Most results go straight into owning pointers; a raw error must be released by
// hand. The last test covers ownership and size accounting of values.
TEST(Utilities, CommonErrorsOfThePlatformAndOfTheFramework) {
  for (int32_t id : {0x10005, 0x10006, 0x10008, 0x1000e, 0x10014, 0x10015, 0x10012, 0x4000a, 0x4000b, 0x4000c,
                     0x40007, 0x40011}) {
    cu_error_t *error = nullptr;
    ASSERT_EQ(RMPkgCommonError(id, nullptr, &error), 0) << std::hex << id;
    EXPECT_EQ(cu_get_error_id_1(error), id);
    EXPECT_NE(std::strlen(cu_get_errmsg_1(error)), 0u);
    cu_rel_error_1(error);
  }
  cu_error_t *none = nullptr;
  // An id outside the known set gives an error code and leaves the output pointer null, so there
  // is nothing to release.
  EXPECT_EQ(RMPkgCommonError(0x12345, nullptr, &none), EINVAL);
  EXPECT_EQ(none, nullptr);
}

TEST(Utilities, ExceptionsBecomeErrors) {
  cu_error_t *carried = nullptr;
  // The message is a format with a numbered argument, so the 5 becomes part of the text compared
  // below.
  cu_pkg_error_1(&carried, 0x77, nullptr, "x.cat", 1, 1, "carried %1$d\n", 5);
  dorv_base::CErrorException withError("f", carried, 1, "file", nullptr);
  RMErrorPtr a(RMMapExceptionToError(withError));
  EXPECT_EQ(cu_get_error_id_1(a.get()), 0x77);
  EXPECT_STREQ(cu_get_errmsg_1(a.get()), "carried 5\n");

  RMErrorPtr b(RMMapExceptionToError(std::runtime_error("plain failure")));
  EXPECT_EQ(cu_get_error_id_1(b.get()), RM_ERR_INTERNAL);
  EXPECT_NE(std::string(cu_get_errmsg_1(b.get())).find("plain failure"), std::string::npos);

  RMErrorPtr c;
  try {
    // An int has no message and no common base class, so only the exception_ptr form can handle
    // it.
    throw 42;
  } catch (...) {
    c = RMMapExceptionToError(std::current_exception());
  }
  EXPECT_EQ(cu_get_error_id_1(c.get()), RM_ERR_INTERNAL);

  RMOperError oper("main", 10, "file.cpp", "new Thing", ENOMEM);
  EXPECT_EQ(oper.getErrno(), ENOMEM);
  EXPECT_NE(std::string(oper.what()).find("new Thing"), std::string::npos);
}

TEST(Utilities, ResponsesMapThroughTheTable) {
  // Each row gives a response code, the error id it becomes and a text put before the response's
  // message.
  const RMRspMap map[] = {{0x40007, 8, "3174-008 Failed: "}, {0x10008, 0x10008, "unknown"}};
  // Code 0 is success and yields no error at all.
  EXPECT_EQ(RMMapRspToError({0, nullptr}, map, 2, 1), nullptr);
  RMErrorPtr mapped(RMMapRspToError({0x40007, "node down"}, map, 2, 1));
  EXPECT_EQ(cu_get_error_id_1(mapped.get()), 8);
  EXPECT_STREQ(cu_get_errmsg_1(mapped.get()), "3174-008 Failed: node down");
  // The code 0x99 has no row, so its id and text pass through unchanged.
  RMErrorPtr kept(RMMapRspToError({0x99, "as it came"}, map, 2, 0));
  EXPECT_EQ(cu_get_error_id_1(kept.get()), 0x99);
  EXPECT_STREQ(cu_get_errmsg_1(kept.get()), "as it came");
}

TEST(Utilities, StructuredDataFromImmediateValuesOwnsItsCopies) {
  char text[] = "copied";
  RMSdPtr sd(RMMakeSdImm(2, {RMImmU32(16), RMImmText(text)}));
  // Changing the source afterwards shows that the structure holds its own copy of the text.
  text[0] = 'X';
  EXPECT_EQ(sd->elements[0].value.u32, 16u);
  EXPECT_STREQ(sd->elements[1].value.text, "copied");
  // Three values are announced but one is given, which must be refused.
  EXPECT_THROW(RMMakeSdImm(3, {RMImmU32(1)}), RMOperError);

  zv_value_t v{};
  // Borrowed only for measuring; sd still owns the structure.
  v.sd = sd.get();
  EXPECT_GT(RMSizeValue(ZV_SD_PTR, v), sizeof(zv_value_t) + std::strlen("copied"));
  v.u32 = 3;
  EXPECT_EQ(RMSizeValue(ZV_UINT32, v), sizeof(zv_value_t));
  v.text = text;
  // The text's size includes its terminator: six characters and one zero byte make 7.
  EXPECT_EQ(RMSizeValue(ZV_CHAR_PTR, v), sizeof(zv_value_t) + sizeof text);
}

}  // namespace
