// The control point of VEK.Ombrel: its class table, unknown classes, code-set conversion
// and asynchronous errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "daemon/core/internal/OmbrelRmcp.h"
#include "daemon/support/OmbrelClassDefs.h"

// Checks the tables that describe the resource manager's classes, and calls its control point
// directly on objects made in each test. The tables are compared entry by entry, since their order
// is tied to the class numbers. Errors and converted texts come back through out pointers, and the
// test releases them.
TEST(OmbrelRmcp, ClassTableNamesTheFiveClassesInOrder) {
  const char *names[] = {"VEK.ResourceGroup", "VEK.ManagedResource", "VEK.ManagedRelationship", "VEK.TOLVAControl",
                         "VEK.Equivalency"};
  // An ASSERT, because the loop indexes names by this count and must not run past its five
  // entries.
  ASSERT_EQ(numberOfClasses, 5u);
  for (uint32_t i = 0; i < numberOfClasses; ++i) {
    EXPECT_STREQ(resourceClasses[i].name, names[i]);
    EXPECT_NE(resourceClasses[i].factory, nullptr);
  }
}

TEST(OmbrelRmcp, UnknownClassGivesMessage3AndNoControlPoint) {
  OmbrelRmcp rmcp("VEK.Ombrel", 1);
  cu_error_t *error = nullptr;
  EXPECT_EQ(rmcp.createRCCP("VEK.Test", &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->error_id, 0x10007);
  EXPECT_EQ(error->msg_number, 3);
  EXPECT_STREQ(cu_get_errmsg_1(error),
               "3174-003 Class name \"VEK.Test\" is not recognized by this resource manager.\n");
  cu_rel_error_1(error);
}

TEST(OmbrelRmcp, ConvertsBetweenTheSystemCodeSetAndUtf8) {
  OmbrelRmcp rmcp("VEK.Ombrel", 1);
  char *out = nullptr;
  ASSERT_EQ(rmcp.convSysToUtf8("plain text", &out), 0);
  EXPECT_STREQ(out, "plain text");
  // The converted text is the caller's to free, and must be freed before out is used for the next
  // conversion.
  std::free(out);
  ASSERT_EQ(rmcp.convUtf8ToSys("back", &out), 0);
  EXPECT_STREQ(out, "back");
  std::free(out);
}

TEST(OmbrelRmcpDeathTest, SevereAsynchronousErrorEndsTheProcess) {
  OmbrelRmcp rmcp("VEK.Ombrel", 1);
  // A warning and an information must return: if either ended the process, the test would stop
  // here. The severe error runs in the child process of EXPECT_DEATH, where the empty pattern
  // accepts whatever is printed.
  rmcp.asyncError(dorv_rmf2v::RM_ASYNC_ERROR_WARNING, 1, nullptr);
  rmcp.asyncError(dorv_rmf2v::RM_ASYNC_INFORMATION, 2, nullptr);
  EXPECT_DEATH(rmcp.asyncError(dorv_rmf2v::RM_ASYNC_ERROR_SEVERE, 3, nullptr), "");
}

TEST(OmbrelClassDefs, RegistryObjectsKeepWholeDefinitionAddresses) {
  const dorv_rmf::RMClassDef *definitions[] = {&TOLVAControlClassDef, &resourceGroupClassDef, &managedResourceClassDef,
                                               &managedRelationshipClassDef, &equivalencyClassDef};
  // The entry must be as wide as a pointer, as a narrower field would cut off part of the
  // definition's address.
  static_assert(sizeof(cluster_objects[0].pClassDef) == sizeof(void *));
  for (uint32_t i = 0; i < num_cluster_objects; ++i) {
    EXPECT_EQ(cluster_objects[i].objectType, dorv_rmf2v::RM_VERUPD_CLASS);
    // Class numbers start at 1 and indexes at 0, so class n is at entry n - 1, as in the
    // REG_EQUIVALENCY lookup below.
    EXPECT_EQ(cluster_objects[i].classNumber, i + 1);
    EXPECT_EQ(cluster_objects[i].pClassDef, definitions[i]);
  }
  EXPECT_STREQ(cluster_objects[REG_EQUIVALENCY - 1].pClassDef->pClassName, "VEK.Equivalency");
}
