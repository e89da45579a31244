/*
 * Keeps one bit per attribute id and runs the requests that turn these bits on or off. Both
 * request functions check each id, change its bit, call the per-id hook where it applies and end
 * with responseComplete(). Turning on gathers the accepted ids into one report, while turning off
 * answers each id on its own. The bit array is locked per call, not for a whole request.
 */
#include "platform/rmf/RMAttrFlags.h"

#include <algorithm>

namespace dorv_rmf2v {

bool RMAttrFlags::set(int32_t id, bool on) {
  if (id < 0) return false;
  dorv_base::MutexLock lock(mutex_);
  size_t byte = static_cast<size_t>(id) / 8;
  // Id 10 lands in byte 1 with mask 4, so an empty array grows to two bytes. An id beyond the end
  // counts as off.
  uint8_t bit = static_cast<uint8_t>(1u << (id % 8));
  if (bits_.size() <= byte) bits_.resize(byte + 1, 0);
  bool was = (bits_[byte] & bit) != 0;
  bits_[byte] = on ? (bits_[byte] | bit) : (bits_[byte] & static_cast<uint8_t>(~bit));
  return was;
}

bool RMAttrFlags::test(int32_t id) {
  if (id < 0) return false;
  dorv_base::MutexLock lock(mutex_);
  size_t byte = static_cast<size_t>(id) / 8;
  return byte < bits_.size() && (bits_[byte] & (1u << (id % 8))) != 0;
}

namespace {
// The id's error, or 0 when it passes.
int32_t idError(int32_t id, const RMIdRules &rules) {
  if (id < 0 || static_cast<uint32_t>(id) >= rules.range) return RM_ERR_ATTR_RANGE;
  // Without an inVariety function, every id within the range passes.
  if (rules.inVariety && !rules.inVariety(id)) return RM_ERR_WRONG_VARIETY;
  return 0;
}
}  // namespace

void RMFlagsOn(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count, RMAttrFlags &flags,
               const RMIdRules &rules, bool onlyNew) {
  std::vector<int32_t> taken;
  for (uint32_t i = 0; i < count; ++i) {
    if (int32_t error = idError(ids[i], rules)) {
      response->attributeValueErrorResponse(ids[i], RMCommonError(error).get());
      continue;
    }
    bool was = flags.set(ids[i], true);
    if (onlyNew && was) continue;
    if (rules.perId) rules.perId(ids[i], true);
    // Without onlyNew, a repeated id reaches perId again but is reported once.
    if (std::find(taken.begin(), taken.end(), ids[i]) == taken.end()) taken.push_back(ids[i]);
  }
  if (!taken.empty()) rules.report(taken);
  response->responseComplete();
}

void RMFlagsOff(RMAttributeValueResponse *response, const int32_t *ids, uint32_t count, RMAttrFlags &flags,
                const RMIdRules &rules) {
  for (uint32_t i = 0; i < count; ++i) {
    if (int32_t error = idError(ids[i], rules)) {
      response->attributeValueErrorResponse(ids[i], RMCommonError(error).get());
      continue;
    }
    // set() tells whether the bit was on, so an id that is repeated or was never on is still
    // answered, but without a hook call.
    if (flags.set(ids[i], false) && rules.perId) rules.perId(ids[i], false);
    response->attributeValueErrorResponse(ids[i], nullptr);
  }
  response->responseComplete();
}

RMAttrList RMIdSlots(const std::vector<int32_t> &ids) {
  RMAttrList slots;
  for (int32_t id : ids) {
    rm_attribute_value_t slot{};
    slot.attribute_id = id;
    slots.adopt(slot);
  }
  return slots;
}

void RMReportValues(RMAttributeValueResponse *response, const RMAttrList &values,
                    const std::function<void(const rm_attribute_value_t *, uint32_t)> &notify) {
  // The response is not completed here; RMFlagsOn does that after its report returns.
  if (values.empty()) return;
  if (!response) {
    notify(values.data(), values.count());
    return;
  }
  for (uint32_t i = 0; i < values.count(); ++i) response->attributeValueResponse(&values[i], 1);
}

std::vector<int32_t> RMDistinctIds(const int32_t *ids, uint32_t count, const std::function<bool(int32_t)> &keep) {
  std::vector<int32_t> out;
  for (uint32_t i = 0; i < count; ++i) {
    // The ids 5, 3, 5 give 5, 3 when keep accepts both.
    if (std::find(out.begin(), out.end(), ids[i]) != out.end()) continue;
    if (keep(ids[i])) out.push_back(ids[i]);
  }
  return out;
}

}  // namespace dorv_rmf2v
