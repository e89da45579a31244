/*
 * Keeps serialized vectors on the holder's list from harvest until they are sent or cleaned up,
 * when each is deleted with its buffer.
 */
#include "engine/model/ZelAgentProxyOutMsgs.h"

#include "engine/model/ZelBridgeCallbacks.h"

ZelAgentProxyOutMsg::ZelAgentProxyOutMsg(const char *commsAddress, unsigned char *data, unsigned dataLen,
                                         ContentsType type, ZelAgentProxyOutMsgs *holder)
    : iv_strCommsAddress(commsAddress != nullptr ? commsAddress : ""),
      iv_pData(data),
      iv_uDataLen(dataLen),
      iv_contentsType(type) {
  // Without a holder, deleting the object is left to whoever made it.
  if (holder != nullptr) holder->addAgentProxyOutMsg(this);
}

ZelAgentProxyOutMsg::~ZelAgentProxyOutMsg() { delete[] iv_pData; }

void ZelAgentProxyOutMsgs::cleanupAgentProxyOutMsgs() {
  while (ZelAgentProxyOutMsg *msg = iv_collForAgentProxyOutMsgs.getFirstElement()) delete msg;
}

void ZelAgentProxyOutMsgs::sendAgentProxyOutMsgs() {
  // Deleting a vector takes it off the list, which moves the loop on.
  while (ZelAgentProxyOutMsg *msg = iv_collForAgentProxyOutMsgs.getFirstElement()) {
    if (msg->getContentsType() == ZelAgentProxyOutMsg::EVENTS && msg->getData() != nullptr && msg->getDataLen() != 0)
      publish_events(const_cast<unsigned char *>(msg->getData()));
    delete msg;
  }
}
