/*
 * Prints the failed condition and its place to stderr, then aborts the process.
 */
#include "engine/foundation/ZelAssert.h"

#include <cstdio>
#include <cstdlib>

void zelAssertFailed(const char *condition, const char *file, int line) {
  std::fprintf(stderr, "engine contract violated: %s (%s:%d)\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}
