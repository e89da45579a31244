/*
 * Offers blocking calls in C style that return plain record arrays. Each call checks its
 * arguments, builds a request and passes it to run, which waits in the session core's exchange and
 * wraps the answer in a response object. That object owns the records, so it is kept in a global
 * map under the address of the first record. The caller gives this address to mc_free_response_1
 * to release them.
 */
#include "platform/wqt/WqtBlockingCalls.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtErrors.h"
#include "platform/wqt/internal/SessionCore.h"

using dorv_wqt::WqtAnswer;
using dorv_wqt::WqtRequest;
using dorv_wqt::WqtRequestKind;

namespace {

// The map is shared by all sessions, so a release needs only the pointer and not the session.
std::mutex answersLock;  // guards `answers`
// The answers handed out, by the address of their first record.
std::map<const void *, std::unique_ptr<RMACResponseBaseV1>> answers;

// A null array gives no names whatever the count, while a null entry becomes an empty name: {"A",
// null} with count 2 gives two names, "A" and "".
std::vector<std::string> namesOf(char **names, uint32_t count) {
  std::vector<std::string> out;
  for (uint32_t i = 0; names && i < count; ++i) out.push_back(names[i] ? names[i] : "");
  return out;
}

// Sends the request and hands its records out through a response of type R.
template <typename R, typename Record>
int run(mc_sess_hndl_t session, const WqtRequest &request, Record **response, uint32_t *count) {
  // The count is optional, the response pointer is not. Both outputs are cleared before sending,
  // so after a failed exchange the caller sees null and 0.
  if (!session || !response) return MC_ERR_BAD_ARGUMENT;
  *response = nullptr;
  if (count) *count = 0;
  WqtAnswer answer;
  const int rc = session->core().exchange(request, nullptr, answer);
  // Nonzero means the session was lost and there is nothing to release. Errors from the service
  // come back as 0 with the error in the records.
  if (rc != 0) return rc;
  auto holder = std::make_unique<R>();
  holder->setAnswer(std::move(answer));
  if (count) *count = holder->getResponseCount();
  *response = holder->getResp();
  // An answer without records gives a null pointer and is not stored, so there is nothing to
  // release. Moving the holder into the map leaves the records in place, so the pointer handed out
  // stays valid.
  if (*response) {
    std::lock_guard<std::mutex> lock(answersLock);
    answers[*response] = std::move(holder);
  }
  return 0;
}

// Reads attrCount elements without testing attrs, so callers must refuse a null array with a
// nonzero count first.
void addAttrs(WqtRequest &request, const mc_attribute_t *attrs, uint32_t attrCount) {
  for (uint32_t i = 0; i < attrCount; ++i) {
    request.attrs.push_back({attrs[i].mc_at_name ? attrs[i].mc_at_name : "", attrs[i].mc_at_id,
                             dorv_wqt::WqtValue(attrs[i].mc_at_dtype, attrs[i].mc_at_value)});
  }
}

}  // namespace

int mc_query_p_handle_bp_1(mc_sess_hndl_t session, mc_query_rsp_t **response, uint32_t *count,
                           const zv_resource_handle_t *handle, char **attrNames, uint32_t attrCount) {
  // Returns before run, so the output parameters are left untouched in this case.
  if (!handle) return MC_ERR_BAD_ARGUMENT;
  WqtRequest request;
  request.kind = WqtRequestKind::QueryHandle;
  request.handles = {*handle};
  request.names = namesOf(attrNames, attrCount);
  return run<RMACQueryResponseV1>(session, request, response, count);
}

int mc_query_p_select_bp_1(mc_sess_hndl_t session, mc_query_rsp_t **response, uint32_t *count,
                           const char *className, const char *selectString, char **attrNames,
                           uint32_t attrCount) {
  if (!className) return MC_ERR_BAD_ARGUMENT;
  WqtRequest request;
  request.kind = WqtRequestKind::QuerySelect;
  request.className = className;
  // A null selection is sent as an empty string; only the class name is required.
  request.selectString = selectString ? selectString : "";
  request.names = namesOf(attrNames, attrCount);
  return run<RMACQueryResponseV1>(session, request, response, count);
}

int mc_set_handle_bp_1(mc_sess_hndl_t session, mc_rsrc_hndl_rsp_t **response, uint32_t *count,
                       const zv_resource_handle_t *handle, const mc_attribute_t *attrs,
                       uint32_t attrCount) {
  // A null array is accepted with a count of 0, which sends a request without attributes.
  if (!handle || (!attrs && attrCount)) return MC_ERR_BAD_ARGUMENT;
  WqtRequest request;
  request.kind = WqtRequestKind::SetHandle;
  request.handles = {*handle};
  addAttrs(request, attrs, attrCount);
  return run<RMACSetResponseV1>(session, request, response, count);
}

int mc_set_class_bp_1(mc_sess_hndl_t session, mc_rsrc_hndl_rsp_t **response, uint32_t *count,
                      const char *className, const mc_attribute_t *attrs, uint32_t attrCount) {
  if (!className || (!attrs && attrCount)) return MC_ERR_BAD_ARGUMENT;
  WqtRequest request;
  request.kind = WqtRequestKind::SetClassAttrs;
  request.className = className;
  addAttrs(request, attrs, attrCount);
  return run<RMACSetResponseV1>(session, request, response, count);
}

int mc_enumerate_resources_bp_1(mc_sess_hndl_t session, mc_enumerate_rsp_t **response,
                                uint32_t *count, const char *className, const char *selectString) {
  if (!className) return MC_ERR_BAD_ARGUMENT;
  WqtRequest request;
  request.kind = WqtRequestKind::Enumerate;
  request.className = className;
  request.selectString = selectString ? selectString : "";
  return run<RMACEnumerateResourcesResponseV1>(session, request, response, count);
}

// Takes the pointer a call handed out, which must be the first record and not a later one. Null,
// unknown or already released pointers are not in the map and are ignored.
void mc_free_response_1(void *response) {
  // Declared before the lock so that it is destroyed after it: the records are freed once the
  // mutex has been released.
  std::unique_ptr<RMACResponseBaseV1> holder;
  std::lock_guard<std::mutex> lock(answersLock);
  const auto it = answers.find(response);
  if (it == answers.end()) return;
  holder = std::move(it->second);
  answers.erase(it);
}
