#pragma once
// The notification and monitoring state of a class or resource control point: one bit
// per attribute id, and the request frames that set and clear them. Class and resource
// control points differ only in their attribute counts, the variety test and how they
// report, which the frames take as arguments.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMResponse.h"

namespace dorv_rmf2v {

class RMAttrFlags {
 public:
  // Sets or clears the bit; answers whether it was set before.
  bool set(int32_t id, bool on);
  bool test(int32_t id);

 private:
  dorv_base::AnnotatedMutex mutex_;
  std::vector<uint8_t> bits_ GUARDED_BY(mutex_);
};

// What an id frame needs of its control point.
struct RMIdRules {
  uint32_t range;                                  // ids at or beyond: RM_ERR_ATTR_RANGE
  std::function<bool(int32_t id)> inVariety;       // false: RM_ERR_WRONG_VARIETY
  std::function<void(std::vector<int32_t> &ids)> report;  // reports the taken ids to the response
  std::function<void(int32_t id, bool on)> perId;  // startMonitoring / stopMonitoring, or null
};

// The rules of a control point (class or resource) whose report and per-id hooks are its
// own report*AttributeValues and start/stopMonitoring slots; the variety test is left
// to the caller.
template <class ControlPoint>
RMIdRules RMRulesOf(ControlPoint &cp, bool dynamic, uint32_t range, RMAttributeValueResponse *response) {
  RMIdRules rules;
  rules.range = range;
  rules.report = [&cp, dynamic, response](std::vector<int32_t> &ids) {
    uint32_t n = static_cast<uint32_t>(ids.size());
    if (dynamic) {
      cp.reportDynAttributeValues(ids.data(), n, response);
    } else {
      cp.reportPersAttributeValues(ids.data(), n, response);
    }
  };
  if (dynamic) {
    rules.perId = [&cp](int32_t id, bool on) {
      if (on) {
        cp.startMonitoring(id);
      } else {
        cp.stopMonitoring(id);
      }
    };
  }
  return rules;
}

// Enable notification or start monitoring: each id checked (errors answered per id), its
// bit set (with `onlyNew`, an id already on is left out), the taken ids reported, then
// the response completed.
void RMFlagsOn(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count, RMAttrFlags &flags,
               const RMIdRules &rules, bool onlyNew);
// Disable notification or stop monitoring: each id checked, its bit cleared and the id
// answered, then the response completed.
void RMFlagsOff(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count, RMAttrFlags &flags,
                const RMIdRules &rules);

// Empty value slots for the ids, to be read into.
RMAttrList RMIdSlots(const std::vector<int32_t> &ids);
// Answers the values one by one to the response, or without one hands them to `notify`.
void RMReportValues(RMAttributeValueResponse *response, const RMAttrList &values,
                    const std::function<void(const rm_attribute_value_t *, uint32_t)> &notify);

// Each id once, in order, that passes `keep`.
std::vector<int32_t> RMDistinctIds(const int32_t *ids, uint32_t count, const std::function<bool(int32_t)> &keep);

}  // namespace dorv_rmf2v
