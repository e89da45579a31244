/*
 * Brings the registry's copy of the active version up to date inside one update transaction.
 * replicateAVN() opens the update, compares the two global version numbers only once it owns the
 * buffer, has saveActiveVersion() queue the new text and stamp, and ends the update even when
 * nothing differed.
 */
#include "daemon/peer/ActiveVersionWriter.h"

#include <cstring>
#include <ctime>
#include <exception>

#include "daemon/peer/PeerVersions.h"
#include "daemon/peer/UpdCtl.h"
#include "daemon/support/OmbrelClassDefs.h"
#include "platform/registry/store/RMVerUpd.h"

std::string activeVersionTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return "";
  char text[81];
  // strftime answers 0 when the text does not fit, and the buffer is then undefined; building the
  // string from the length gives "" in that case.
  const size_t n = std::strftime(text, sizeof text, "%c", &local);
  return std::string(text, n);
}

void ActiveVersionWriter::saveActiveVersion(const char *version, const char *timeStamp) {
  zv_structured_data_t *sd = cu_new_sd_1(2);
  sd->elements[0].data_type = ZV_CHAR_PTR;
  sd->elements[0].value.text = strdup(version);
  sd->elements[1].data_type = ZV_CHAR_PTR;
  sd->elements[1].value.text = timeStamp ? strdup(timeStamp) : nullptr;
  rm_attribute_value_t value{};
  value.attribute_id = ACTIVE_VERSION_ATTRIBUTE;
  value.data_type = ZV_SD_PTR;
  value.value.sd = sd;
  try {
    registry.chgClass(REG_TOLVA_CONTROL, &value, 1);
    // The value points into sd, which is freed below, so a receiver must copy what it keeps.
    if (notify) notify(value);
  } catch (const std::exception &e) {
    if (trace) trace(std::string("TOLVAControlRccp::saveActiveVersion() ") + e.what());
  }
  cu_free_sd_1(sd);
}

void ActiveVersionWriter::replicateAVN() {
  auto *upd = new UpdObj(WQT_UPD);
  upd_rc_t rc = updCtl.bgnUpdate(upd);
  if (rc != UPD_OWNED_RC) {
    if (trace) trace("TOLVAControlRccp::replicateAVN() no update: rc " + std::to_string(rc));
    delete upd;
    return;
  }
  // Loaded once, so that the version compared is also the version written.
  const uint32_t active = gActiveTOLVA_VN.load();
  if (active != gAVNInRegistry.load()) {
    const std::string version = versionText(active);
    const std::string stamp = activeVersionTimeStamp();
    saveActiveVersion(version.c_str(), stamp.empty() ? nullptr : stamp.c_str());
  }
  rc = updCtl.endUpdate(upd);
  // A sent observation update without a callback object belongs to the controller now.
  if (rc != UPD_SENT_RC) delete upd;
}
