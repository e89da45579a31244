#pragma once
// The response objects through which a control point answers a request. Each answer goes
// to the request's sink; responseComplete ends the request, and redirectResponse(node)
// instead hands the whole request to that node, whose answers reach the client in place
// of this node's. After either, further answers are dropped.
//
// A response that is released before it was completed or redirected (the control point
// forgot it, or ended during the request) answers RM_ERR_RM_GONE and completes, so a
// client never waits for an answer that cannot come. Responses are shared: a control
// point that completes later (an online finished by a command) keeps its reference.
//
// Errors handed to the answer operations are copied; the caller keeps its own.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMAnswer.h"
#include "platform/rmf/RMRequest.h"
#include "platform/rmf/RMRequestRouter.h"

namespace dorv_rmf2v {

class RMResponse : public std::enable_shared_from_this<RMResponse> {
 public:
  using Source = std::shared_ptr<const RMRequest>;
  using Sink = std::shared_ptr<RMReplySink>;
  // `errorKind` is the form of an answer that carries an error of the whole request.
  RMResponse(RMAnswerKind errorKind, Source request, Sink sink, RMRequestRouter *router);
  virtual ~RMResponse();
  RMResponse(const RMResponse &) = delete;
  RMResponse &operator=(const RMResponse &) = delete;

  // 0, or -1 when the response was already completed or redirected.
  int responseComplete();
  int redirectResponse(uint64_t nodeId);
  bool isOpen() const { return state_.load() == Open; }
  bool isRedirected() const { return state_.load() == Redirected; }

  // Answers `error` in the form this response takes (an error found before any resource
  // was touched) and completes: the framework's answer to an exception.
  void errorResponse(const cu_error_t *error);

  const RMRequest &request() const { return *request_; }

  // A reference that keeps the response for an answer after the call returned.
  template <class Response>
  std::shared_ptr<Response> hold() {
    return std::static_pointer_cast<Response>(shared_from_this());
  }

 protected:
  // Hands one answer to the sink when the response is still open.
  void send(RMAnswer answer);
  // An answer of an attribute id or of the whole request with its error (or none).
  int sendError(RMAnswerKind kind, int32_t attributeId, const cu_error_t *error);

 private:
  enum State { Open, Completed, Redirected };
  bool close(State to);

  const RMAnswerKind errorKind_;
  std::shared_ptr<const RMRequest> request_;
  std::shared_ptr<RMReplySink> sink_;
  RMRequestRouter *router_;
  dorv_base::AnnotatedMutex sendMutex_;  // one answer at a time, none after the close
  std::atomic<int> state_{Open};
};

// Define, undefine, enumerate and validate answer one handle at a time.
class RMHandleResponse : public RMResponse {
 public:
  static constexpr RMAnswerKind ANSWER = RMAnswerKind::Handle;
  RMHandleResponse(Source request, Sink sink, RMRequestRouter *router)
      : RMResponse(ANSWER, std::move(request), std::move(sink), router) {}

 protected:
  int handleResponse(const zv_resource_handle_t *handle, const cu_error_t *error);
};

class RMDefineResourceResponse : public RMHandleResponse {
 public:
  using RMHandleResponse::RMHandleResponse;
  int defineResourceResponse(const zv_resource_handle_t *handle, const cu_error_t *error) {
    return handleResponse(handle, error);
  }
};


class RMUndefineResourcesResponse : public RMHandleResponse {
 public:
  using RMHandleResponse::RMHandleResponse;
  int undefineResourcesResponse(const zv_resource_handle_t *handle, const cu_error_t *error) {
    return handleResponse(handle, error);
  }
};

class RMEnumResourcesResponse : public RMHandleResponse {
 public:
  using RMHandleResponse::RMHandleResponse;
  int enumResourcesResponse(const zv_resource_handle_t *handle) { return handleResponse(handle, nullptr); }
};

class RMValidateResourceHandlesResponse : public RMHandleResponse {
 public:
  using RMHandleResponse::RMHandleResponse;
  int validateResourceHandlesResponse(const zv_resource_handle_t *handle, const cu_error_t *error) {
    return handleResponse(handle, error);
  }
};

class RMAttributeValueResponse : public RMResponse {
 public:
  static constexpr RMAnswerKind ANSWER = RMAnswerKind::AttributeValue;
  RMAttributeValueResponse(Source request, Sink sink, RMRequestRouter *router)
      : RMResponse(ANSWER, std::move(request), std::move(sink), router) {}
  int attributeValueResponse(const rm_attribute_value_t *values, uint32_t count);
  int attributeValueErrorResponse(int32_t attributeId, const cu_error_t *error);
};

class RMAttributeIdResponse : public RMResponse {
 public:
  static constexpr RMAnswerKind ANSWER = RMAnswerKind::AttributeId;
  RMAttributeIdResponse(Source request, Sink sink, RMRequestRouter *router)
      : RMResponse(ANSWER, std::move(request), std::move(sink), router) {}
  int attributeIdResponse(int32_t attributeId, const cu_error_t *error);
};

class RMActionResponse : public RMResponse {
 public:
  static constexpr RMAnswerKind ANSWER = RMAnswerKind::Action;
  RMActionResponse(Source request, Sink sink, RMRequestRouter *router)
      : RMResponse(ANSWER, std::move(request), std::move(sink), router) {}
  // The action's output (null: the action answers without output data).
  int actionResponse(const zv_structured_data_t *output);
  int actionErrorResponse(const cu_error_t *error);
};

class RMSimpleResponse : public RMResponse {
 public:
  static constexpr RMAnswerKind ANSWER = RMAnswerKind::Simple;
  RMSimpleResponse(Source request, Sink sink, RMRequestRouter *router)
      : RMResponse(ANSWER, std::move(request), std::move(sink), router) {}
  int simpleResponse(const cu_error_t *error);
};

}  // namespace dorv_rmf2v
