/*
 * Builds the C records that callbacks read from decoded answers and events. The records mostly
 * borrow: texts, handle lists and structured data point into the WqtAnswerItem or event_, and
 * attribute arrays into attrArrays_. That storage must therefore outlive the record and stay
 * unchanged while it is in use.
 */
#include "platform/wqt/RMACResponses.h"

#include <ctime>

using dorv_wqt::WqtAnswerItem;

RMACResponseBaseV1::~RMACResponseBaseV1() = default;

int RMACResponseBaseV1::processResponse() { return 0; }

mc_errnum_t RMACResponseBaseV1::errnumOf(dorv_wqt::WqtError &error) {
  return {error.number, nullptr, error.message.data(), nullptr, 0};
}

mc_attribute_t *RMACResponseBaseV1::attrsOf(std::vector<dorv_wqt::WqtAttr> &attrs) {
  if (attrs.empty()) return nullptr;
  // Each call fills an array of its own, so pointers given to earlier records are not overwritten.
  // data() is taken only after the last push_back, since growth may move the elements.
  auto &array = attrArrays_.emplace_back();
  for (auto &attr : attrs) {
    array.push_back({attr.name.data(), attr.id, attr.value.type(), attr.value.value()});
  }
  return array.data();
}

mc_rsrc_hndl_rsp_t RMACHandleResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.handle};
}

mc_define_rsp_t RMACDefineResourceResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.name.data(), item.handle};
}

mc_reg_rsp_t RMACRegistrationResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.number};
}

mc_unreg_rsp_t RMACUnregEventResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.number};
}

mc_class_query_rsp_1_t RMACQueryResourceClassResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.name.data(), attrsOf(item.attrs),
          static_cast<uint32_t>(item.attrs.size())};
}

mc_qdef_pattr_rsp_t RMACQdefAttrResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.name.data(), static_cast<int32_t>(item.number),
          item.dataType, item.properties};
}

mc_qdef_rsrc_class_rsp_t RMACQdefResClassResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.name.data(), static_cast<wqt_resource_class_id_t>(item.number),
          item.properties};
}

mc_enumerate_rsp_t RMACEnumerateResourcesResponseV1::makeRecord(WqtAnswerItem &item) {
  // data() of an empty vector need not be null, so null is chosen explicitly.
  return {errnumOf(item.error), item.handles.empty() ? nullptr : item.handles.data(),
          static_cast<uint32_t>(item.handles.size())};
}

mc_query_rsp_t RMACQueryResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.handle, attrsOf(item.attrs),
          static_cast<uint32_t>(item.attrs.size())};
}

mc_class_action_rsp_t RMACClassActionResponseV1::makeRecord(WqtAnswerItem &item) {
  // The sd member is meaningful only for ZV_SD_PTR; any other type gives the callback null.
  return {errnumOf(item.error), item.name.data(),
          item.data.type() == ZV_SD_PTR ? item.data.value().sd : nullptr};
}

mc_action_rsp_t RMACResourceActionResponseV1::makeRecord(WqtAnswerItem &item) {
  return {errnumOf(item.error), item.handle,
          item.data.type() == ZV_SD_PTR ? item.data.value().sd : nullptr};
}

void RMACEventResponseV1::setAnswer(dorv_wqt::WqtAnswer answer) {
  dorv_wqt::WqtEvent event;
  // Only the first item's error is carried over; the event's other fields keep their defaults.
  if (!answer.items.empty()) event.error = answer.items.front().error;
  setEvent(std::move(event));
}

void RMACEventResponseV1::setEvent(dorv_wqt::WqtEvent event) {
  // Must come before the record is filled: moving a short string can change its address, so
  // pointers taken from the parameter could dangle.
  event_ = std::move(event);
  record_ = {};
  record_.mc_error = errnumOf(event_.error);
  record_.mc_event_flags = event_.flags;
  // The time is this process's clock when the event is set, not a time carried in the event.
  clock_gettime(CLOCK_REALTIME, &record_.mc_timestamp);
  record_.mc_rsrc_hndl = event_.handle;
  record_.mc_attrs = attrsOf(event_.attrs);
  record_.mc_attr_count = static_cast<uint32_t>(event_.attrs.size());
  record_.mc_node_name = event_.nodeName.data();
}
