#pragma once
// Contract checks of the engine foundation. They stay on in every build: a broken caller
// stops the engine at once with the failed condition instead of corrupting its memory or
// hanging the thread that holds the engine lock. Only cheap conditions are checked.

[[noreturn]] void zelAssertFailed(const char *condition, const char *file, int line);

#define ZEL_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : zelAssertFailed(#condition, __FILE__, __LINE__))
