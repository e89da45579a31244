// The active version in the control class's row: read at start-up, written when the
// cluster's active version changed, and followed when a change of it commits.
#include <exception>

#include "daemon/core/internal/TOLVAControlRccp.h"
#include "daemon/peer/ActiveVersionWriter.h"
#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelTrace.h"
#include "platform/registry/store/RMTable.h"

namespace {

constexpr uint32_t ACTIVE_VERSION_ELEMENTS = 2;

}  // namespace

// Returns 0 for anything but a structured value of exactly two elements whose first is a non-null
// text. The second element is not looked at. The text of TOLVA_R11_VN is matched before the
// general conversion, so that version yields its constant directly.
uint32_t activeVersionCode(const rm_attribute_value_t &value) {
  const zv_structured_data_t *sd = value.data_type == ZV_SD_PTR ? value.value.sd : nullptr;
  if (sd == nullptr || sd->element_count != ACTIVE_VERSION_ELEMENTS) return 0;
  const zv_sd_element_t &version = sd->elements[0];
  if (version.data_type != ZV_CHAR_PTR || version.value.text == nullptr) return 0;
  if (versionText(TOLVA_R11_VN) == version.value.text) return TOLVA_R11_VN;
  return cvtVersionToNumeric(version.value.text);
}

// A result of 0 covers a missing table, a failed read and a value that activeVersionCode() does
// not recognise; callers cannot tell these apart.
uint32_t TOLVAControlRccp::readActiveVersionClassAttr() {
  dorv_rmf::RMTable *table = getClassTable();
  if (table == nullptr) return 0;
  rm_attribute_value_t value{};
  value.attribute_id = CTRL_ACTIVE_VERSION;
  try {
    table->getFieldsByIndex(0, &value, 1);
  } catch (const std::exception &e) {
    traceError("TOLVAControlRccp::readActiveVersionClassAttr() %s", e.what());
    return 0;
  }
  const uint32_t code = activeVersionCode(value);
  // The read value is released only after the code has been worked out, because
  // activeVersionCode() looks into its structured data.
  cu_free_attribute_values_1(&value, 1);
  return code;
}

// The loop does not stop at the first match, so if the attribute appeared twice the last one would
// count. A malformed value stores 0.
void TOLVAControlRccp::chgClassCommitted(const rm_attribute_value_t *values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i].attribute_id != CTRL_ACTIVE_VERSION) continue;
    gAVNInRegistry = activeVersionCode(values[i]);
    traceInfo(1, "TOLVAControlRccp::chgClassCommitted() gAVNInRegistry = 0x%x", gAVNInRegistry.load());
  }
}

namespace {

// The writer of the active version with this control point's notifications.
ActiveVersionWriter writerOf(TOLVAControlRccp &control, UpdCtl &updCtl, dorv_rmf2v::RMVerUpd &registry) {
  // The callbacks hold a reference to the control object, and the update control and registry are
  // passed by reference, so the writer must not outlive them. Both callers use it as a temporary
  // within one statement.
  return ActiveVersionWriter{updCtl, registry,
                             [&control](const rm_attribute_value_t &value) {
                               control.notifyPersistentClassAttrsModified(&value, 1);
                               control.reportConfigChanged();
                             },
                             [](const std::string &text) { traceInfo(1, "%s", text.c_str()); }};
}

}  // namespace

void TOLVAControlRccp::replicateAVN() {
  // Both globals are needed to replicate; if either is absent the call does nothing and reports
  // nothing.
  if (gpUpdCtl == nullptr || gpRMVerUpd == nullptr) return;
  writerOf(*this, *gpUpdCtl, *gpRMVerUpd).replicateAVN();
}

// Uses the same writer as replicateAVN(), so a saved version is announced through the same
// notifications.
void TOLVAControlRccp::saveActiveVersion(const char *version, const char *timeStamp) {
  if (gpUpdCtl == nullptr || gpRMVerUpd == nullptr) return;
  writerOf(*this, *gpUpdCtl, *gpRMVerUpd).saveActiveVersion(version, timeStamp);
}
