#pragma once
// The trace component "_CU" of the base layer itself, with categories 0 "Errors" and
// 1 "Info": catalogue texts that do not match their default text are traced here.
#include "platform/base/CTraceComponent.h"

namespace dorv_base {

CTraceComponent &baseTrace();

}  // namespace dorv_base
