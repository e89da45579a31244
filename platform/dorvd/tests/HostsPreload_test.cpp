/*
 * Checks which environment entries a program needs for the cluster's hosts file to be used, and
 * how its sanitizer is recognised. The test binary serves as the sample program, so the expected
 * entries depend on how it was built, which ownSanitizer finds at compile time. The tests change
 * LD_PRELOAD of this process, because the entries are built on its current value.
 */
#include "platform/dorvd/internal/HostsPreload.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/dorvd/internal/ProgramSanitizer.h"

namespace {

using dorv_hub::HostsPreload;
using dorv_hub::ProgramSanitizer;

// The sanitizer this very test program was built with.
ProgramSanitizer ownSanitizer() {
#if defined(__SANITIZE_THREAD__)
  return ProgramSanitizer::THREAD;
#elif defined(__SANITIZE_ADDRESS__)
  return ProgramSanitizer::ADDRESS;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  // The __has_feature tests stand in a nested #if, since a compiler without that macro could not
  // parse them in the outer condition.
  return ProgramSanitizer::THREAD;
#elif __has_feature(address_sanitizer)
  return ProgramSanitizer::ADDRESS;
#else
  return ProgramSanitizer::NONE;
#endif
#else
  return ProgramSanitizer::NONE;
#endif
}

bool has(const std::vector<std::string> &entries, const std::string &entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

TEST(ProgramSanitizer, ReadFromTheProgramsDynamicSymbols) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(dorv_hub::sanitizerOf(self), ownSanitizer());
  const std::string script = std::filesystem::temp_directory_path() / "program-sanitizer-script";
  // The symbol names appear here as plain text, which must not be taken for a sanitized program.
  std::ofstream(script) << "#!/bin/sh\necho __tsan_init __asan_init\n";
  EXPECT_EQ(dorv_hub::sanitizerOf(script), ProgramSanitizer::NONE);
  std::filesystem::remove(script);
  // A program that cannot be read counts as unsanitized and raises no error.
  EXPECT_EQ(dorv_hub::sanitizerOf("/nonexistent/program"), ProgramSanitizer::NONE);
}

TEST(HostsPreload, TheWrapperPointsAtTheHostsFileExceptForThreadSanitizedPrograms) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ::unsetenv("LD_PRELOAD");
  const HostsPreload preload("/c/hosts", "/lib/libnss_wrapper.so");
  const std::vector<std::string> entries = preload.environmentFor({self});
  if (ownSanitizer() == ProgramSanitizer::THREAD) {
    EXPECT_TRUE(entries.empty());
  } else {
    EXPECT_TRUE(has(entries, "LD_PRELOAD=/lib/libnss_wrapper.so"));
    EXPECT_TRUE(has(entries, "NSS_WRAPPER_HOSTS=/c/hosts"));
    // The deep-bind entry is added just for an address-sanitized program.
    EXPECT_EQ(has(entries, "NSS_WRAPPER_DISABLE_DEEPBIND=1"), ownSanitizer() == ProgramSanitizer::ADDRESS);
  }
  ::setenv("LD_PRELOAD", "/lib/other.so:/lib/libnss_wrapper.so", 1);
  if (ownSanitizer() != ProgramSanitizer::THREAD) {
    // The value set after preload was constructed is seen, so LD_PRELOAD is read at each call. The
    // wrapper is already in the list and must not be added twice.
    EXPECT_TRUE(has(preload.environmentFor({self}), "LD_PRELOAD=/lib/other.so:/lib/libnss_wrapper.so"));
  }
  ::unsetenv("LD_PRELOAD");
  // Without a wrapper library there is nothing to preload, so no entries result.
  EXPECT_TRUE(HostsPreload("/c/hosts", "").environmentFor({self}).empty());
}

// A command line of env with assignments is judged by the program env runs: a sanitized
// program behind env needs the same entries as when started directly.
TEST(HostsPreload, EnvWithAssignmentsIsJudgedByTheProgramItRuns) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const HostsPreload preload("/c/hosts", "/lib/libnss_wrapper.so");
  EXPECT_EQ(preload.environmentFor({"/usr/bin/env", "A=1", "B=2", self, "--flag"}), preload.environmentFor({self}));
  // With no program after the assignments, env itself is judged.
  EXPECT_EQ(preload.environmentFor({"/usr/bin/env", "A=1"}), preload.environmentFor({"/usr/bin/env"}));
}

}  // namespace
