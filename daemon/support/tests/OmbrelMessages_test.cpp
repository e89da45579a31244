// Error objects of the daemon's message set and the daemon's exception.
#include <gtest/gtest.h>

#include <string>

#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/TOLVAError.h"
#include "platform/rmf/RMErrors.h"

namespace {

// Copies the text before cu_rel_error_1 gives the error up, so the returned string stands on its
// own. The caller's pointer must not be used afterwards, which is why the tests compare the other
// fields first.
std::string messageOf(cu_error_t *error) {
  std::string text = cu_get_errmsg_1(error);
  cu_rel_error_1(error);
  return text;
}

}  // namespace

// Looks up the texts as they stand in the message set, with insert marks such as %1$s unfilled. A
// message number is not the number printed in its text: 111 gives 3174-308 and 161 gives 3174-031.
TEST(OmbrelMessages, TextsByMessageNumber) {
  struct Case {
    int number;
    const char *text;
  } cases[] = {
      {9, "3174-009 Command not allowed - VEK.Ombrel not initialized.\n"},
      {10, "3174-010 Command not allowed - VEK.Ombrel not in configuration quorum.\n"},
      {13, "3174-013 Command not allowed - replication can not be started.\n"},
      {21, "3174-021 Resource does not exist.\n"},
      {28, "3174-028 Command not allowed - complete migration action in process.\n"},
      {106, "Defined by VEK.Ombrel for recording significant recovery event information.\n"},
      {111, "3174-308 Input to the \"CompleteMigration\" action is not valid. NewActiveVersion (\"%1$s\") cannot be "
            "higher than IVN (\"%2$s\") or lower than current AVN (\"%3$s\").\n"},
      {113, "3174-310 Cannot perform the \"CompleteMigration\" action. Current joined Ombrel daemon member count "
            "(%1$d) is different than the total node count (%2$d). Use force option (\"-f\") to override.\n"},
      {161, "3174-031 Command not allowed - new configuration initialization is in progress.\n"},
      {177, " Request for resource \"%s\" with action \"%s\" and source \"%s\" deleted."},
      // No message of their own, out of range, and the reserved 0.
      {112, OMBREL_BAD_MESSAGE_TEXT},
      {115, OMBREL_BAD_MESSAGE_TEXT},
      {0, OMBREL_BAD_MESSAGE_TEXT},
      {178, OMBREL_BAD_MESSAGE_TEXT},
      {-1, OMBREL_BAD_MESSAGE_TEXT},
  };
  for (const Case &c : cases) EXPECT_STREQ(ombrelDefaultText(c.number), c.text) << c.number;
}

// The arguments after the nullptr fill the marks of the text in order: the function name goes
// between the quotes and 22 becomes the return code.
TEST(OmbrelMessages, PkgErrorFillsTheInsertsOfItsText) {
  cu_error_t *error = pkgError(18, 18, "test", __LINE__, __FILE__, nullptr, "pthread_cond_timedwait", 22);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error_id, 18);
  EXPECT_EQ(error->msg_number, 18);
  EXPECT_EQ(error->set, 1);
  EXPECT_STREQ(error->catalog, "VEK.Ombrel.cat");
  EXPECT_EQ(messageOf(error),
            "3174-018 Error encountered when calling function \"pthread_cond_timedwait\". return code = 22\n");
}

TEST(OmbrelMessages, BadMessageNumberStillGivesAnErrorWithTheNumber) {
  // The error id 7 differs from the message numbers, so msg_number is seen to come from the second
  // argument. The caller gets an error object with the fallback text rather than a null pointer.
  for (int number : {0, 112, 178}) {
    cu_error_t *error = pkgError(7, number, "test", __LINE__, __FILE__, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->msg_number, number);
    EXPECT_EQ(messageOf(error), OMBREL_BAD_MESSAGE_TEXT);
  }
}

// The message comes from the framework's own set, so the catalog must differ from VEK.Ombrel.cat.
// messageOf is not used here, because the catalog is read after the text and the error has to live
// until then.
TEST(OmbrelMessages, CommonErrorTakesTheFrameworksText) {
  cu_error_t *error = pkgCommonError(dorv_rmf2v::RM_ERR_UNKNOWN_HANDLE, "test", __LINE__, __FILE__, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error_id, dorv_rmf2v::RM_ERR_UNKNOWN_HANDLE);
  EXPECT_STREQ(cu_get_errmsg_1(error), "2650-008 The resource handle does not name an existing resource.\n");
  EXPECT_STRNE(error->catalog, "VEK.Ombrel.cat");
  cu_rel_error_1(error);
}

TEST(OmbrelMessages, ThrowErrorRaisesTOLVAErrorWithTheMessage) {
  try {
    throwError(3, 3, "createRCCP", 12, "here.cpp", nullptr, "VEK.Test");
    // Reached only when throwError returns. An exception of another type passes the handler below
    // and is reported by the test framework.
    FAIL() << "no exception";
  } catch (const TOLVAError &e) {
    EXPECT_STREQ(e.what(), "3174-003 Class name \"VEK.Test\" is not recognized by this resource manager.\n");
    EXPECT_STREQ(e.getFunction(), "createRCCP");
    EXPECT_EQ(e.getLine(), 12u);
    ASSERT_NE(e.getError(), nullptr);
    EXPECT_EQ(e.getError()->msg_number, 3);
  }
}
