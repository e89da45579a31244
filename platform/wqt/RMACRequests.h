#pragma once
// Request classes of the WQT client. A request copies its arguments when it is made, so
// the caller may free them at once; the caller owns the request and may delete it as soon
// as submitRequest has returned. Each request names the response class its answer comes
// in when it is submitted with a callback object.
#include <cstdint>
#include <memory>

#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/WqtMessage.h"

class RMACRequestV1 {
 public:
  virtual ~RMACRequestV1();
  // The response object the platform makes for a callback submitted with this request.
  virtual std::unique_ptr<RMACResponseBaseV1> makeResponse() const = 0;
  // The event callback of a registration; null for other requests.
  virtual RMACEventCallbackV1 *eventCallback() const { return nullptr; }
  const dorv_wqt::WqtRequest &wire() const { return wire_; }

 protected:
  explicit RMACRequestV1(dorv_wqt::WqtRequestKind kind);
  // A query about a class's attributes: class, options and attribute names.
  void setClassAttributes(const char *className, uint32_t options, char **attrNames, uint32_t count);
  // An event registration: options, attribute names and the two expressions.
  void setRegistration(uint32_t options, char **attrNames, uint32_t count, const char *expression,
                       const char *rearm);
  dorv_wqt::WqtRequest wire_;
};

// Answer response type R for callbacks.
template <typename R>
class RMACRequestOfV1 : public RMACRequestV1 {
 public:
  std::unique_ptr<RMACResponseBaseV1> makeResponse() const override { return std::make_unique<R>(); }

 protected:
  using RMACRequestV1::RMACRequestV1;
};

// Brings a resource online on the named nodes; `data` (may be null) is handed to the
// resource manager.
class RMACOnlineRequestV1 : public RMACRequestOfV1<RMACOnlineResponseV1> {
 public:
  RMACOnlineRequestV1(const zv_resource_handle_t &handle, char **nodeNames, uint32_t nodeCount,
                      const zv_structured_data_t *data);
};

// Takes a resource offline; options MC_OFFLINE_OPTS_NONE or MC_OFFLINE_OPTS_FAILED.
class RMACOfflineRequestV1 : public RMACRequestOfV1<RMACOfflineResponseV1> {
 public:
  RMACOfflineRequestV1(const zv_resource_handle_t &handle, uint32_t options,
                       const zv_structured_data_t *data);
};

class RMACResetRequestV1 : public RMACRequestOfV1<RMACResetResponseV1> {
 public:
  RMACResetRequestV1(const zv_resource_handle_t &handle, const zv_structured_data_t *data);
};

// A class action. After `options` and `reserved` (both 0) come the number of input
// elements and that many pairs of a zv_data_type_t and a value: int for 32-bit numbers,
// long long for 64-bit ones, double for floating point, a pointer for texts, handles,
// binaries, structured data and arrays.
class RMACInvokeClassActionRequestV1 : public RMACRequestOfV1<RMACClassActionResponseV1> {
 public:
  RMACInvokeClassActionRequestV1(const char *className, const char *actionName, uint32_t options,
                                 uint32_t reserved, uint32_t elementCount, ...);
};

class RMACInvokeResourceActionRequestV1 : public RMACRequestOfV1<RMACResourceActionResponseV1> {
 public:
  RMACInvokeResourceActionRequestV1(const zv_resource_handle_t &handle, const char *actionName,
                                    const zv_structured_data_t *data);
};

// Persistent class attributes: the named ones, or all for a count of 0.
class RMACQueryPersistentClassAttrsRequestV1
    : public RMACRequestOfV1<RMACQueryResourceClassResponseV1> {
 public:
  RMACQueryPersistentClassAttrsRequestV1(const char *className, char **attrNames, uint32_t count);
};

// Attribute definitions (all for a count of 0); `classAttrs` 0 asks for resource
// attributes.
class RMACQdefPAttrRequestV1 : public RMACRequestOfV1<RMACQdefPAttrResponseV1> {
 public:
  RMACQdefPAttrRequestV1(const char *className, uint32_t options, uint32_t classAttrs,
                         char **attrNames, uint32_t count);
};

class RMACQdefDAttrRequestV1 : public RMACRequestOfV1<RMACQdefDAttrResponseV1> {
 public:
  RMACQdefDAttrRequestV1(const char *className, uint32_t options, uint32_t classAttrs,
                         char **attrNames, uint32_t count);
};

// Class definitions: of one class, or of every class for a null or empty name.
class RMACQdefResClassRequestV1 : public RMACRequestOfV1<RMACQdefResClassResponseV1> {
 public:
  RMACQdefResClassRequestV1(const char *className, uint32_t options);
};

// Handles of the class's resources matching the select string (all for null or empty).
class RMACEnumerateResourcesRequestV1 : public RMACRequestOfV1<RMACEnumerateResourcesResponseV1> {
 public:
  RMACEnumerateResourcesRequestV1(const char *className, const char *selectString);
};

// One answer record per handle: 0 when the resource exists, MC_ERR_RSRC_NOT_EXIST when not.
class RMACValidateRHRequestV1 : public RMACRequestOfV1<RMACValidateRHResponseV1> {
 public:
  RMACValidateRHRequestV1(const zv_resource_handle_t *handles, uint32_t count);
};

class RMACDefineResourceRequestV1 : public RMACRequestOfV1<RMACDefineResourceResponseV1> {
 public:
  RMACDefineResourceRequestV1(const char *className, const mc_attribute_t *attrs, uint32_t count,
                              uint32_t options);
};

// Undefine options: with MC_UNDEFINE_OPTS_FORCE the resource manager removes the resource
// whatever its state.
enum : uint32_t { MC_UNDEFINE_OPTS_NONE = 0x0, MC_UNDEFINE_OPTS_FORCE = 0x1 };

class RMACUndefineResourceRequestV1 : public RMACRequestOfV1<RMACUndefineResourceResponseV1> {
 public:
  explicit RMACUndefineResourceRequestV1(const zv_resource_handle_t &handle, uint32_t options = MC_UNDEFINE_OPTS_NONE);
};

// Event registrations. `expression` is an event expression over the class's attributes
// ("OpState!=OpState@P", "MoveState.State != MoveState.State@P", or a bare attribute that
// the resource manager reports, "ConfigChanged"); `rearm` may be null. Every event carries
// the named attributes and the expression's attributes. The callback gets every event of
// the registration, the first ones at once with MC_REG_OPTS_IMMED_EVAL.
class RMACEventRegHandleRequestV1 : public RMACRequestOfV1<RMACRegistrationResponseV1> {
 public:
  RMACEventRegHandleRequestV1(uint32_t options, zv_resource_handle_t handle, char **attrNames,
                              uint32_t count, const char *expression, const char *rearm,
                              RMACEventCallbackV1 *callback);
  // A registration for a list of resources; events of each come in list order.
  RMACEventRegHandleRequestV1(uint32_t options, const zv_resource_handle_t *handles,
                              uint32_t handleCount, char **attrNames, uint32_t count,
                              const char *expression, const char *rearm,
                              RMACEventCallbackV1 *callback);
  RMACEventCallbackV1 *eventCallback() const override { return callback_; }

 private:
  RMACEventCallbackV1 *callback_;
};

class RMACEventRegSelectRequestV1 : public RMACRequestOfV1<RMACRegistrationResponseV1> {
 public:
  RMACEventRegSelectRequestV1(uint32_t options, const char *className, const char *selectString,
                              char **attrNames, uint32_t count, const char *expression,
                              const char *rearm, RMACEventCallbackV1 *callback);
  RMACEventCallbackV1 *eventCallback() const override { return callback_; }

 private:
  RMACEventCallbackV1 *callback_;
};

class RMACUnregEventRequestV1 : public RMACRequestOfV1<RMACUnregEventResponseV1> {
 public:
  explicit RMACUnregEventRequestV1(mc_registration_id_t registrationId);
};
