/*
 * Creates the two class control points through a table of factories, and adds missing peer nodes
 * to the NodeNameList of floating resources. The harvester has two ways in: regHarvester registers
 * for events whose callback passes on new handles, and runHarvest schedules a Harvest, which
 * enumerates the existing resources. Both end in HarvestAggregate, which compares and writes the
 * list. The callbacks hold a raw pointer to this object, so the registrations have to end before
 * it does.
 */
#include "Tessik/daemon/TessikRmcp.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "Tessik/appl/ApplicationClassDef.h"
#include "Tessik/appl/ApplicationRccp.h"
#include "Tessik/appl/TessikMessages.h"
#include "Tessik/daemon/AggResHarvesterCbk.h"
#include "Tessik/serviceip/ServiceIPClassDef.h"
#include "Tessik/serviceip/ServiceIPRccp.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"

namespace vek_tessik {
namespace {

dorv_rmf2v::RMRccp *initApplication(vek_agent::AgentRmcp *rmcp) {
  return new ApplicationRccp(&ApplicationClassDef, rmcp, 0, rmcp->getSession());
}

dorv_rmf2v::RMRccp *initServiceIP(vek_agent::AgentRmcp *rmcp) {
  return new ServiceIPRccp(&ServiceIPClassDef, rmcp, 0, rmcp->getSession());
}

}  // namespace

const vek_agent::AgentClass resourceClasses[] = {{APPLICATION_CLASS_NAME, &initApplication},
                                                 {SERVICE_IP_CLASS_NAME, &initServiceIP}};
// Must equal the number of rows above, because the header declares the table without its length.
const uint32_t numberOfClasses = 2;

TessikRmcp::TessikRmcp()
    : AgentRmcp("VEK.Tessik", kTessikCatalogue, resourceClasses, numberOfClasses,
                {ERR_UNKNOWN_CLASS, MSG_UNKNOWN_CLASS}) {}

// The third class has no row in resourceClasses. A class that cannot be registered or enumerated
// is skipped, and the others still go on.
const char *const harvestableClasses[3] = {"VEK.Application", "VEK.ServiceIP", "VEK.Test"};

// Ends the registrations while the session and the callbacks they refer to still exist.
TessikRmcp::~TessikRmcp() { unregHarvester(); }

namespace {

// Selection of the floating resources of a class.
constexpr const char *FLOATING = "ResourceType=1";
// Seconds from runHarvest to the harvest.
constexpr uint32_t HARVEST_DELAY = 3;

void traceText(const char *format, const char *text) {
  if (dorv_base::CTraceComponent *trace = tessikTrace()) trace->recordf(TRACE_ERRORS, 1, 0, format, text ? text : "");
}

// Traces an answer's error as the package error of a failed registration.
void traceRegistrationError(const mc_errnum_t &error, const char *function) {
  cu_error_t *packaged = nullptr;
  cu_pkg_error_1(&packaged, ERR_REGISTRATION, nullptr, kTessikCatalogue.catalogue, 1, 0, "%1$s\n",
                 error.mc_error_msg ? error.mc_error_msg : "");
  if (dorv_base::CTraceComponent *trace = tessikTrace(); trace && packaged)
    trace->recordError(function, __LINE__, __FILE__, packaged);
  cu_rel_error_1(packaged);
}

// Lets a unique_ptr free a session response on every way out of a block, early returns included.
struct ResponseRelease {
  void operator()(void *response) const { mc_free_response_1(response); }
};

}  // namespace

void TessikRmcp::regHarvester() {
  if (harvesterRegistered_ || !getSession()) return;
  for (const char *className : harvestableClasses) {
    HarvesterSlot slot;
    // Allocated on the heap so that its address, given to the request below, stays the same when
    // the slot is moved into the vector.
    slot.callback = std::make_unique<AggResHarvesterCbk>(this);
    char resourceHandle[] = "ResourceHandle";
    char *names[] = {resourceHandle};
    RMACEventRegSelectRequestV1 request(MC_REG_OPTS_IMMED_EVAL, className, FLOATING, names, 1,
                                        "ConfigChanged!=ConfigChanged@P", nullptr, slot.callback.get());
    HarvesterRegResponse response;
    getSession()->submitRequest(&request, &response);
    const mc_reg_rsp_t *answer = response.getRegistration();
    if (!answer || answer->mc_error.mc_errnum != 0) {
      // No answer at all is traced with an empty error. The slot is then dropped along with its
      // callback, so harvesters_ holds only registrations that have an id to unregister.
      traceRegistrationError(answer ? answer->mc_error : mc_errnum_t{}, "TessikRmcp::regHarvester");
      continue;
    }
    slot.id = answer->mc_registration_id;
    harvesters_.push_back(std::move(slot));
  }
  // Set even when some classes failed, so a further call does not retry them; unregHarvester has
  // to come first.
  harvesterRegistered_ = true;
}

void TessikRmcp::unregHarvester() {
  if (!harvesterRegistered_) return;
  for (HarvesterSlot &slot : harvesters_) {
    RMACUnregEventRequestV1 request(slot.id);
    HarvesterUnregResponse response;
    getSession()->submitRequest(&request, &response);
    const mc_unreg_rsp_t *answer = response.getUnregEventResp();
    if (answer && answer->mc_error.mc_errnum != 0)
      traceRegistrationError(answer->mc_error, "TessikRmcp::unregHarvester");
    // The callback is released only after the unregister request has been submitted, since events
    // may use it until then.
    slot.callback.reset();
  }
  harvesters_.clear();
  harvesterRegistered_ = false;
}

void TessikRmcp::runHarvest() {
  getScheduler().addOperation("Harvest", &TessikRmcp::harvestDue, this,
                              dorv_rmf2v::RMGetFutureTime(HARVEST_DELAY, 0));
}

// The scheduler is given a plain function and a pointer, so this static method turns the pointer
// back into the object.
void TessikRmcp::harvestDue(void *self) { static_cast<TessikRmcp *>(self)->Harvest(); }

void TessikRmcp::Harvest() {
  if (!getSession()) return;
  for (const char *className : harvestableClasses) {
    mc_enumerate_rsp_t *found = nullptr;
    uint32_t count = 0;
    if (mc_enumerate_resources_bp_1(getSession(), &found, &count, className, FLOATING) != 0) continue;
    std::unique_ptr<void, ResponseRelease> keep(found);
    // The handles of all error-free answers are gathered first, then harvested one by one.
    std::vector<zv_resource_handle_t> handles;
    for (uint32_t i = 0; i < count; ++i)
      if (found[i].mc_error.mc_errnum == 0)
        handles.insert(handles.end(), found[i].mc_rsrc_hndls, found[i].mc_rsrc_hndls + found[i].mc_count);
    for (const zv_resource_handle_t &handle : handles) HarvestAggregate(handle);
  }
}

// Reads the resource's present list, collects the peer nodes' names, and writes the list again for
// each peer it lacks. With a list of A and peers A, B and C it writes A B, then A B C. Names
// already in the list are kept even when they match no peer. If the present list cannot be read,
// nothing is written, as a list built without it would lose those names.
void TessikRmcp::HarvestAggregate(const zv_resource_handle_t &handle) {
  if (!getSession()) return;
  char nodeNameList[] = "NodeNameList";
  char *names[] = {nodeNameList};
  std::set<std::string> have;
  {
    mc_query_rsp_t *rows = nullptr;
    uint32_t count = 0;
    int rc = mc_query_p_handle_bp_1(getSession(), &rows, &count, &handle, names, 1);
    std::unique_ptr<void, ResponseRelease> keep(rows);
    // The order matters: rows[0] may be looked at only once the call has succeeded with at least
    // one row.
    if (rc != 0 || count == 0 || rows[0].mc_error.mc_errnum != 0) {
      traceText("mc_query_p_handle_bp %s", rc != 0 || count == 0 ? "no answer" : rows[0].mc_error.mc_error_msg);
      return;
    }
    for (uint32_t a = 0; a < rows[0].mc_attr_count; ++a) {
      const mc_attribute_t &attr = rows[0].mc_attrs[a];
      // Only one attribute was asked for, so its type is enough to recognise it.
      if (attr.mc_at_dtype != ZV_CHAR_PTR_ARRAY || !attr.mc_at_value.array) continue;
      for (uint32_t k = 0; k < attr.mc_at_value.array->element_count; ++k)
        if (const char *name = attr.mc_at_value.array->elements[k].text) have.insert(name);
    }
  }
  std::set<std::string> peers;
  {
    mc_query_rsp_t *rows = nullptr;
    uint32_t count = 0;
    int rc = mc_query_p_select_bp_1(getSession(), &rows, &count, "VEK.PeerNode", "", names, 1);
    std::unique_ptr<void, ResponseRelease> keep(rows);
    if (rc != 0) return;
    for (uint32_t i = 0; i < count; ++i) {
      for (uint32_t a = 0; rows[i].mc_error.mc_errnum == 0 && a < rows[i].mc_attr_count; ++a) {
        const mc_attribute_t &attr = rows[i].mc_attrs[a];
        // Only the first name of a peer node's list is taken, and the set drops duplicates.
        if (attr.mc_at_dtype == ZV_CHAR_PTR_ARRAY && attr.mc_at_value.array &&
            attr.mc_at_value.array->element_count > 0 && attr.mc_at_value.array->elements[0].text)
          peers.insert(attr.mc_at_value.array->elements[0].text);
      }
    }
  }
  for (const std::string &peer : peers) {
    if (have.count(peer)) continue;
    have.insert(peer);
    std::vector<std::string> list(have.begin(), have.end());
    zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(list.size()));
    if (!array) return;
    // The slots point into the strings of list, which must stay unchanged until the call below has
    // returned.
    for (size_t k = 0; k < list.size(); ++k) array->elements[k].text = const_cast<char *>(list[k].c_str());
    mc_attribute_t attr{nodeNameList, -1, ZV_CHAR_PTR_ARRAY, {}};
    attr.mc_at_value.array = array;
    mc_rsrc_hndl_rsp_t *answers = nullptr;
    uint32_t count = 0;
    int rc = mc_set_handle_bp_1(getSession(), &answers, &count, &handle, &attr, 1);
    std::unique_ptr<void, ResponseRelease> keep(answers);
    // The texts are the list's own: only the array's slots are freed.
    for (size_t k = 0; k < list.size(); ++k) array->elements[k].text = nullptr;
    cu_free_array_1(ZV_CHAR_PTR_ARRAY, array);
    if (rc != 0 || count == 0 || answers[0].mc_error.mc_errnum != 0) {
      traceText("mc_set_handle_bp %s", rc != 0 || count == 0 ? "no answer" : answers[0].mc_error.mc_error_msg);
      // A refused peer is taken out again so that it does not spoil the next write: if B is
      // refused, C is tried with A C.
      have.erase(peer);
    }
  }
}

}  // namespace vek_tessik
