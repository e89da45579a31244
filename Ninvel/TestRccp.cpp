/*
 * Turns rows of attribute values into TestRcp objects and enforces the value rules of the class.
 * The rules sit in checkTestAttributes, which validateDefineParms here and
 * TestRcp::validateSetResourceParms both call, with a flag that tells a define from a change. The
 * resources take their session and scheduler from this object when they are constructed.
 */
#include "Ninvel/TestRccp.h"

#include "Ninvel/NinvelMessages.h"
#include "Ninvel/TestClassDef.h"
#include "Ninvel/TestRcp.h"
#include "agent/AgentResource.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/States.h"
#include "platform/rmf/RMErrors.h"
#include "platform/rmf/RMRequestContext.h"

namespace vek_ninvel {
namespace {

// Class control points of test resources own resource control points of their own.
constexpr uint32_t TEST_RCCP_FLAGS = 8;

}  // namespace

TestRccp::TestRccp(const dorv_rmf::RMClassDef *classDef, dorv_rmf2v::RMRmcpGbl *rmcp, uint32_t flags,
                   RMACSessionV1 *session)
    : RMAgRccp(classDef, rmcp, flags | TEST_RCCP_FLAGS), session_(session) {
  // Has to run after session_ is set, since the TestRcp constructor reads it through getSession.
  // Virtual calls also reach createRCP of this class only once the base part is built.
  createRCPs();
}

// The resources' timed operations end before the class is taken down around them.
TestRccp::~TestRccp() {
  enumerateRcps(
      [](dorv_rmf2v::RMRcp *rcp, void *) {
        // The cast holds because createRCP makes nothing but TestRcp objects.
        static_cast<TestRcp *>(rcp)->stopTimers();
        return 1;
      },
      nullptr);
}

dorv_rmf2v::RMRcp *TestRccp::createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                                       uint32_t count) {
  if (dorv_base::CTraceComponent *trace = ninvelTrace())
    trace->recordf(TRACE_INFO, 1, 0, "TestRccp::createRCP attrCount= %d", static_cast<int>(count));
  // A value missing from the row keeps the default 0, so a resource without TimeToStart starts
  // with no delay.
  TestTimes times;
  vek_agent::AgentRowBasics basics;
  for (uint32_t i = 0; i < count; ++i) {
    const rm_attribute_value_t &v = values[i];
    // Attributes common to agent resources are consumed here; the switch sees only what is left.
    if (basics.take(v)) continue;
    switch (v.attribute_id) {
      case TA_TIME_TO_START: times.timeToStart = v.value.u32; break;
      case TA_TIME_TO_STOP: times.timeToStop = v.value.u32; break;
      case TA_WRITE_TO_SYSLOG: times.writeToSyslog = v.value.u32; break;
      case TA_MOVE_TIME: times.moveTime = v.value.u32; break;
      case TA_MOVE_FAIL: times.moveFail = v.value.u32; break;
      default: break;
    }
  }
  return new TestRcp(handle, this, basics.aggregateOf(), basics.nodeIdOf(handle), basics.type, times, basics.variety);
}

void TestRccp::validateDefineParms(const rm_attribute_value_t *values, uint32_t count) {
  checkTestAttributes(values, count, true);
}

void TestRccp::refreshConfig(dorv_rmf2v::RMSimpleResponse *response) {
  // No configuration is reread; the request is answered at once with a null error and then
  // completed.
  response->simpleResponse(nullptr);
  response->responseComplete();
}

void checkTestAttributes(const rm_attribute_value_t *values, uint32_t count, bool define) {
  for (uint32_t i = 0; i < count; ++i) {
    // Read before the id is known, but used only in cases whose attributes are ZV_UINT32.
    const uint32_t value = values[i].value.u32;
    int32_t message = 0;
    switch (values[i].attribute_id) {
      case TA_RESOURCE_TYPE:
        if (define && value > 1) message = MSG_RESOURCE_TYPE;
        break;
      case TA_FORCE_OPSTATE:
        // Forcing a state is root's alone.
        if (!dorv_rmf2v::RMRequestContext::clientIsRoot()) {
          // Raised before the value is examined, so a client that is not root gets the permission
          // error even for an invalid state.
          dorv_rmf2v::RMErrorPtr denied = dorv_rmf2v::RMCommonError(dorv_rmf2v::RM_ERR_PERMISSION);
          vek_agent::PXHException(kNinvelCatalogue, "checkTestAttributes", __LINE__, __FILE__, denied.release());
        }
        // Message 9 lists 0 to 6 and 8 as valid, so the mixed state needs a test of its own beside
        // the upper bound.
        if (value == WQT_OPSTATE_MIXED || value > WQT_OPSTATE_INELIGIBLE) message = MSG_FORCE_OPSTATE;
        break;
      case TA_TIME_TO_START:
      case TA_TIME_TO_STOP:
      case TA_MOVE_TIME:
        if (value > MAX_TEST_TIME) message = MSG_TIME;
        break;
      case TA_WRITE_TO_SYSLOG:
      case TA_MOVE_FAIL:
        if (value > 1) message = MSG_NOT_0_OR_1;
        break;
      default:
        break;
    }
    // Runs inside the loop, so values after the first bad one are not examined.
    if (message)
      vek_agent::PXHException(kNinvelCatalogue,
                              define ? "TestRccp::validateDefineParms" : "TestRcp::validateSetResourceParms", __LINE__,
                              __FILE__, ERR_ATTRIBUTE_RULE, message);
  }
}

}  // namespace vek_ninvel
