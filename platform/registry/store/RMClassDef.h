#pragma once
// Static definition of a resource class, filled by the resource manager that serves it: its
// attributes and actions. The registry builds the class and resource tables from the
// persistent attribute definitions; the framework reads the rest.
#include <cstdint>

#include "platform/base/Values.h"

namespace dorv_rmf {

// One element of a structured-data definition.
struct RMSdElementDef {
  zv_data_type_t dataType;
  const char *pName;
};

// A structured-data definition: a count followed by (data type, name) pairs. The names
// address the elements in select strings ("Attr.Name").
struct RMSdDef {
  uint32_t count;
  const RMSdElementDef *pElements;
};

// Property bits of attribute definitions.
enum : uint32_t {
  RM_ATTR_PUBLIC = 0x01,
  RM_ATTR_SELECTABLE = 0x02,
  RM_ATTR_REQD_FOR_DEFINE = 0x04,
  RM_ATTR_OPTION_FOR_DEFINE = 0x08,
  RM_ATTR_INVALID_FOR_DEFINE = 0x10,
  RM_ATTR_READ_ONLY = 0x20,
};

// A persistent attribute: one column of its table. `pDefaultValue` points to `numDefaults`
// values of the attribute's type, or for an array type to its elements; with no default a
// new row leaves the column without a value. `varieties` has bit v set for each variety v
// the attribute belongs to.
struct RMPersAttrDefs {
  const char *pName;
  zv_data_type_t dataType;
  const RMSdDef *pSdDef;  // structured types: the elements' definition, else null
  const zv_value_t *pDefaultValue;
  uint32_t numDefaults;
  uint32_t properties;
  uint64_t varieties;
};

// How a dynamic attribute's value varies.
enum rm_variable_type_t : uint32_t {
  RM_VAR_COUNTER = 0,
  RM_VAR_QUANTITY = 1,
  RM_VAR_QUANTUM = 2,
  RM_VAR_STATE = 3,
};

struct RMDynAttrDefs {
  const char *pName;
  zv_data_type_t dataType;
  const RMSdDef *pSdDef;
  rm_variable_type_t varType;
  uint32_t properties;
  uint64_t varieties;
};

struct RMActionDefs {
  const char *pName;
  const RMSdDef *pSdIn;
  const RMSdDef *pSdOut;
  uint32_t properties;
  uint64_t varieties;
};

// Sets of attribute ids hold id i in bit i % 8 of byte i / 8.
struct RMClassDef {
  const char *pClassName;
  uint32_t properties;
  const uint8_t *pInvAttrList;   // persistent resource attributes invalid at define
  const uint8_t *pReqdAttrList;  // persistent resource attributes required at define
  const uint8_t *pReqdRcpAttrs;  // attributes the resource control point is created from
  const RMPersAttrDefs *pPersClassAttrs;
  uint32_t persClassAttrCount;
  const RMPersAttrDefs *pPersResAttrs;
  uint32_t persResAttrCount;
  const RMDynAttrDefs *pDynClassAttrs;
  uint32_t dynClassAttrCount;
  const RMDynAttrDefs *pDynResAttrs;
  uint32_t dynResAttrCount;
  const RMActionDefs *pClassActions;
  uint32_t classActionCount;
  const RMActionDefs *pResActions;
  uint32_t resActionCount;
};

}  // namespace dorv_rmf
