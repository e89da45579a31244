#pragma once
// What travels between a session and the WQT server: requests, their answers and events,
// in C++ form with owned values. The transport carries these; response objects turn
// answers into the mc_* records of WqtDefs.h.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ResourceHandle.h"
#include "platform/base/Values.h"
#include "platform/wqt/WqtDefs.h"

namespace dorv_wqt {

// A value with its data type; owns what it points to (deep copies).
class WqtValue {
 public:
  WqtValue() = default;
  // Copies the value; throws std::bad_alloc when memory runs out.
  WqtValue(zv_data_type_t type, const zv_value_t &value);
  WqtValue(const WqtValue &other);
  WqtValue &operator=(const WqtValue &other);
  WqtValue(WqtValue &&other) noexcept;
  WqtValue &operator=(WqtValue &&other) noexcept;
  ~WqtValue();

  static WqtValue of_uint32(uint32_t v);
  static WqtValue of_text(const std::string &v);
  static WqtValue of_uint32_array(const std::vector<uint32_t> &v);
  static WqtValue of_uint64_array(const std::vector<uint64_t> &v);
  static WqtValue of_text_array(const std::vector<std::string> &v);

  zv_data_type_t type() const { return type_; }
  const zv_value_t &value() const { return value_; }

 private:
  void release();
  zv_data_type_t type_ = ZV_UNKNOWN;
  zv_value_t value_{};
};

struct WqtAttr {
  std::string name;
  int32_t id = -1;
  WqtValue value;
};

struct WqtError {
  uint32_t number = 0;
  std::string message;
};

enum class WqtRequestKind : uint8_t {
  Online,
  Offline,
  Reset,
  ClassAction,
  ResourceAction,
  QueryClassAttrs,    // persistent class attributes
  QdefPAttr,          // persistent attribute definitions
  QdefDAttr,          // dynamic attribute definitions
  QdefClass,          // class definitions (all classes for an empty class name)
  Enumerate,          // handles of a class matching a select string
  ValidateHandles,
  Define,
  Undefine,
  QueryHandle,        // persistent attributes of one resource
  QuerySelect,        // persistent attributes of a class's resources matching a select string
  SetHandle,
  RegisterHandle,     // event registration by handles
  RegisterSelect,     // event registration by class and select string
  Unregister,
  SetClassAttrs,      // sets persistent class attributes
};

struct WqtRequest {
  WqtRequestKind kind = WqtRequestKind::Online;
  uint32_t options = 0;
  std::string className;
  std::string selectString;
  std::string actionName;
  std::string expression;
  std::string rearmExpression;
  std::vector<zv_resource_handle_t> handles;
  std::vector<std::string> names;  // attribute names, or the node names of an online
  std::vector<WqtAttr> attrs;      // values to set or define
  WqtValue data;                   // structured data of online, offline and actions
  mc_registration_id_t registrationId = 0;
};

// One record of an answer; which fields a request kind fills is told at its response class
// (RMACResponses.h).
struct WqtAnswerItem {
  WqtError error;
  std::string name;  // class name, or an attribute's program name
  zv_resource_handle_t handle{};
  std::vector<WqtAttr> attrs;
  std::vector<zv_resource_handle_t> handles;
  uint32_t number = 0;  // registration id, class id or attribute id
  uint32_t properties = 0;
  zv_data_type_t dataType = ZV_UNKNOWN;
  WqtValue data;
};

// The whole answer to one request: its records in order.
struct WqtAnswer {
  std::vector<WqtAnswerItem> items;
  static WqtAnswer failure(uint32_t number, std::string message);
};

struct WqtEvent {
  mc_registration_id_t registrationId = 0;
  WqtError error;
  mc_event_flags_t flags = 0;
  zv_resource_handle_t handle{};
  std::vector<WqtAttr> attrs;
  std::string nodeName;
};

// What a resource manager tells the WQT server about one of its resources, so that event
// registrations see it: defined with its attributes, changed attributes, or undefined. A
// resource defined again (its manager started anew) takes the values of the new report.
// Between SyncBegin and SyncEnd the manager defines every resource of the class it holds;
// at SyncEnd the server forgets the fixed resources of the manager's node that were not
// among them (undefined while the manager did not run).
enum class WqtReportKind : uint8_t { Defined, Changed, Undefined, SyncBegin, SyncEnd };

struct WqtReport {
  WqtReportKind kind = WqtReportKind::Changed;
  std::string className;
  zv_resource_handle_t handle{};
  std::vector<WqtAttr> attrs;  // by name
};

}  // namespace dorv_wqt
