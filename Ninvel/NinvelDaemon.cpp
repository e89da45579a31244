/*
 * Starts the daemon base class with its name, two trace specifications and a one-entry table for
 * the test class.
 */
#include "Ninvel/NinvelDaemon.h"

#include "Ninvel/TestClassDef.h"

namespace vek_ninvel {

NinvelDaemon::NinvelDaemon()
    : AgentDaemon("VEK.Ninvel", 0x40000, 0x500000, "*:Errors=255,_RMF:Info=2,_LUJ:Info=1", "*:*=255",
                  {{TEST_CLASS_NAME, TestClassObjects, 1, "-Test"}}) {}

}  // namespace vek_ninvel
