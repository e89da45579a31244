#pragma once
// The event and message vectors that agent proxies harvest during a work item, held by the
// run-time context until the work item ends: events go to the bridge's publisher, the rest
// are dropped.
#include <cstdint>
#include <string>

#include "engine/foundation/ZelListFor.h"

class ZelAgentProxyOutMsgs;

class ZelAgentProxyOutMsg : public ZelListFor<ZelAgentProxyOutMsgs, ZelAgentProxyOutMsg>::Element {
 public:
  enum ContentsType { ORDERS = 0, EVENTS = 1, MESSAGES = 2 };

  // Takes the buffer (allocated with new[]) and joins the holder's list, when there is one.
  ZelAgentProxyOutMsg(const char *commsAddress, unsigned char *data, unsigned dataLen, ContentsType type,
                      ZelAgentProxyOutMsgs *holder);
  ~ZelAgentProxyOutMsg() override;
  ZelAgentProxyOutMsg(const ZelAgentProxyOutMsg &) = delete;
  ZelAgentProxyOutMsg &operator=(const ZelAgentProxyOutMsg &) = delete;

  const std::string &getCommsAddress() const { return iv_strCommsAddress; }
  const unsigned char *getData() const { return iv_pData; }
  unsigned getDataLen() const { return iv_uDataLen; }
  ContentsType getContentsType() const { return iv_contentsType; }

 private:
  std::string iv_strCommsAddress;
  unsigned char *iv_pData;
  unsigned iv_uDataLen;
  ContentsType iv_contentsType;
};

class ZelAgentProxyOutMsgs {
 public:
  ZelAgentProxyOutMsgs() = default;
  ZelAgentProxyOutMsgs(const ZelAgentProxyOutMsgs &) = delete;
  ZelAgentProxyOutMsgs &operator=(const ZelAgentProxyOutMsgs &) = delete;
  ~ZelAgentProxyOutMsgs() { cleanupAgentProxyOutMsgs(); }

  void addAgentProxyOutMsg(ZelAgentProxyOutMsg *msg) { iv_collForAgentProxyOutMsgs.add(msg); }
  void removeAgentProxyOutMsg(ZelAgentProxyOutMsg *msg) { iv_collForAgentProxyOutMsgs.remove(msg); }
  // Deletes every vector held.
  void cleanupAgentProxyOutMsgs();
  // Hands every event vector with data to publish_events, in harvest order, and deletes all.
  void sendAgentProxyOutMsgs();
  ZelAgentProxyOutMsg *getFirstAgentProxyOutMsg() const { return iv_collForAgentProxyOutMsgs.getFirstElement(); }

 private:
  ZelListFor<ZelAgentProxyOutMsgs, ZelAgentProxyOutMsg> iv_collForAgentProxyOutMsgs;
};
