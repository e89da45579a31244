/*
 * Holds the constant tables that describe the service IP class to the framework: its persistent
 * and dynamic attributes, their defaults, and the bit lists that say which resource attributes are
 * barred or required at define. The class definition only points to these tables, so they have to
 * last as long as it does. One default, a structured value, cannot be written as a constant and is
 * null until fillSupportingClassesDefault has built it, which is why that call has to come before
 * the tables are used.
 */
#include "Tessik/serviceip/ServiceIPClassDef.h"

#include <mutex>

namespace vek_tessik {
namespace {

using dorv_rmf::RMDynAttrDefs;
using dorv_rmf::RMPersAttrDefs;
using dorv_rmf::RMSdDef;
using dorv_rmf::RMSdElementDef;

// The whole union is zeroed first, so the bytes beyond the 32-bit member are defined too.
zv_value_t u32(uint32_t v) {
  zv_value_t value{};
  value.u32 = v;
  return value;
}

// The value type holds a pointer to writable text, hence the cast; the constants passed here must
// never be written through it.
zv_value_t text(const char *t) {
  zv_value_t value{};
  value.text = const_cast<char *>(t);
  return value;
}

// Every default is declared with its count, so that a new row holds it.
const zv_value_t DefClassVariety = u32(1);
const zv_value_t DefClassStartSequence = text(NETWORK_INTERFACE_CLASS_NAME);
// Filled at start-up (fillSupportingClassesDefault).
zv_value_t DefSupportingClasses{};
const zv_value_t DefControlTimeout = u32(2);
const zv_value_t DefControlRetryCount = u32(1);
const zv_value_t DefResourceType = u32(1);
const zv_value_t DefProtectionMode = u32(DEFAULT_SERVICE_IP_PROTECTION_MODE);

// The order of the elements is binding: fillSupportingClassesDefault writes the text to element 0
// and the number to element 1.
const RMSdElementDef kSupportingElements[] = {{ZV_CHAR_PTR, "ClassName"}, {ZV_UINT32, "Relationship"}};
const RMSdDef kSupporting = {2, kSupportingElements};

// A row's position is its attribute id and must agree with ServiceIPClassAttr: ControlTimeout is
// row 3, as SCA_CONTROL_TIMEOUT is 3. The class definition gives the number of rows as a separate
// 5, so a new row needs that changed as well.
const RMPersAttrDefs kClassAttrs[] = {
    {"Variety", ZV_UINT32, nullptr, &DefClassVariety, 1, 0x20, 2},
    {"ClassStartSequence", ZV_CHAR_PTR_ARRAY, nullptr, &DefClassStartSequence, 1, 0x20, 2},
    {"SupportingClasses", ZV_SD_PTR_ARRAY, &kSupporting, &DefSupportingClasses, 1, 0x20, 2},
    {"ControlTimeout", ZV_UINT32, nullptr, &DefControlTimeout, 1, 0x20, 2},
    {"ControlRetryCount", ZV_UINT32, nullptr, &DefControlRetryCount, 1, 0x20, 2},
};

// Rows stand in the order of ServiceIPAttr, whose ids also number the bits of the lists below. The
// array has a fixed size, so raising the count without adding a row still compiles and leaves a
// zeroed row at the end.
const RMPersAttrDefs kResourceAttrs[SERVICE_IP_ATTR_COUNT] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x2a, 2},
    {"NodeIDs", ZV_UINT64_ARRAY, nullptr, nullptr, 0, 0x0b, 2},
    {"ResourceType", ZV_UINT32, nullptr, &DefResourceType, 1, 0x2b, 2},
    {"AggregateResource", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x33, 2},
    {"IPAddress", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"NetMask", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
    {"ProtectionMode", ZV_UINT32, nullptr, &DefProtectionMode, 1, 0x0b, 2},
};

const RMDynAttrDefs kDynClassAttrs[] = {
    {"ResourceDefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0x01, 2},
    {"ResourceUndefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0x01, 2},
    {"ConfigChanged", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0x01, 2},
};

// Positions follow ServiceIPDynAttr, and their number is repeated as 3 in the class definition.
const RMDynAttrDefs kDynResourceAttrs[] = {
    {"OpState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0x01, 2},
    {"ConfigChanged", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0x01, 2},
    {"ChangedAttributes", ZV_CHAR_PTR_ARRAY, nullptr, dorv_rmf::RM_VAR_STATE, 0x01, 2},
};

// Bit lists over the 9 resource attributes, id i in bit i % 8 of byte i / 8.
const uint8_t kInvalidAtDefine[] = {0x21, 0x00};   // ResourceHandle, AggregateResource
// 0x42 has bits 1 and 6 set, which are SA_NAME and SA_IP_ADDRESS.
const uint8_t kRequiredAtDefine[] = {0x42, 0x00};  // Name, IPAddress
// 0xfd leaves out bit 1 alone, and bit 0 of the second byte is id 8, ProtectionMode.
const uint8_t kRcpAttributes[] = {0xfd, 0x01};     // all but Name

}  // namespace

// The class declares no actions; the platform's coordination action reaches the class
// control point as class action 0 all the same.
const dorv_rmf::RMClassDef ServiceIPClassDef = {SERVICE_IP_CLASS_NAME,
                                                0x3d,
                                                kInvalidAtDefine,
                                                kRequiredAtDefine,
                                                kRcpAttributes,
                                                kClassAttrs,
                                                5,
                                                kResourceAttrs,
                                                SERVICE_IP_ATTR_COUNT,
                                                kDynClassAttrs,
                                                3,
                                                kDynResourceAttrs,
                                                3,
                                                nullptr,
                                                0,
                                                nullptr,
                                                0};

const dorv_rmf2v::RMVerUpdObject ServiceIPClassObjects[1] = {{dorv_rmf2v::RM_VERUPD_CLASS, 1, &ServiceIPClassDef}};

void fillSupportingClassesDefault() {
  static std::once_flag filled;
  // If the allocation throws, the flag stays unset and a later call tries again. The default is
  // assigned last, after both elements are filled, so a failed attempt leaves it null.
  std::call_once(filled, [] {
    // Kept for the program's life: the definition points to it.
    zv_structured_data_t *value = cu_new_sd_1(2);
    if (!value) throw std::bad_alloc();
    value->elements[0].data_type = ZV_CHAR_PTR;
    value->elements[0].value.text = const_cast<char *>(NETWORK_INTERFACE_CLASS_NAME);
    value->elements[1].data_type = ZV_UINT32;
    value->elements[1].value.u32 = 1;
    DefSupportingClasses.sd = value;
  });
}

}  // namespace vek_tessik
