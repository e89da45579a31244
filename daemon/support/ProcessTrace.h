#pragma once
// The process's trace component: in the daemon its "_QWM" component, in extpublisher the
// one its main makes. Null before it exists.
#include "platform/base/CTraceComponent.h"

extern "C" dorv_base::CTraceComponent *pTrace;
