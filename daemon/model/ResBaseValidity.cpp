// The configuration-validity reasons of a group or relationship, published as its
// ConfigValidity attribute, and the parent links that reasons walk up.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "daemon/model/ModelRcp.h"
#include "daemon/model/ResBase.h"
#include "daemon/support/Die.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelTrace.h"

std::string ResBase::configValidityText(const std::vector<uint32_t> &reasons) {
  std::string text;
  for (uint32_t id : reasons) {
    text += ombrelDefaultText(static_cast<int>(id));
    traceInfo(2, "mesg Id %u mesg Len %zu", id, text.size());
  }
  return text;
}

void ResBase::setConfigValidity(ResKind what, uint32_t msgid, bool add) {
  std::vector<uint32_t> reasons;
  {
    std::lock_guard<std::mutex> guard(its_Lock);
    if (add)
      MsgID.push_back(msgid);
    else
      MsgID.erase(std::remove(MsgID.begin(), MsgID.end(), msgid), MsgID.end());
    reasons = MsgID;
  }
  const int32_t attributeId =
      what == RESGROUP ? RG_DYN_CONFIGVALIDITY : (what == RELATIONSHIP ? REL_DYN_CONFIGVALIDITY : -1);
  if (pRcp == nullptr || attributeId < 0) return;
  const std::string text = configValidityText(reasons);
  // The buffer passes to the control point.
  char *buffer = static_cast<char *>(std::malloc(text.size() + 1));
  if (buffer == nullptr) die(DIE_NO_MEMORY, __LINE__, __FILE__);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  zv_value_t value{};
  value.text = buffer;
  pRcp->setDynAttrValue(attributeId, value);
}

std::vector<uint32_t> ResBase::getConfigValidityIds() {
  std::lock_guard<std::mutex> guard(its_Lock);
  return MsgID;
}

void ResBase::setParent(RG *parent) {
  itspParent = parent;
  traceInfo(1, "ResBase::setParent() itspParent = %p", static_cast<void *>(parent));
}

RG *ResBase::getParent() { return itspParent; }

void ResBase::invalidateResetBit() {
  std::lock_guard<std::mutex> guard(its_Lock);
  itsResetInitBitValid = false;
}
