#pragma once
// A class action asked of the daemon of another node through a WQT session to that node:
// the master asks the replace client to make its control point of a new resource
// (CreatePeerRcp), and the replace client tells the master that it leads a replacement
// (ReplaceConfigClient). The calling thread waits for the answer.
#include <cstdint>

#include "platform/base/CuError.h"
#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/RMACRequests.h"

// The answer of such an action: status 1 when the action answered without error; else 0
// and the action's error mapped to an error object of this daemon.
class PeerActionCB : public RMACClassActionCallbackV1 {
 public:
  PeerActionCB() = default;
  ~PeerActionCB() override;
  PeerActionCB(const PeerActionCB &) = delete;
  PeerActionCB &operator=(const PeerActionCB &) = delete;

  int handleCallback(RMACResponseBaseV1 *response) override;
  cu_error_t *getError() const { return pItsError; }
  // Hands the held error to the caller (null when none).
  cu_error_t *takeError();
  uint32_t getResponseStatus() const { return responseStatus; }

 private:
  cu_error_t *pItsError = nullptr;
  uint32_t responseStatus = 0;
};

// Sends `request` to the daemon of the node that `hostName` names, resolved to its address:
// null when the action answered without error, else the error (owned by the caller): the
// action's, or the failure to resolve the name or to reach the node.
cu_error_t *invokePeerClassAction(const char *hostName, RMACInvokeClassActionRequestV1 &request);

// Tells the master (the node `masterName` names) that the node `nodeId` is the replace
// client of the replacement it is about to begin (its ReplaceConfigClient action; `usage`
// is only traced there): null once the master recorded it, else the error.
cu_error_t *qelCfgClient(const char *masterName, uint32_t usage, uint64_t nodeId);

// True when the calling thread's request came from the automation daemon (VEK.Ombreld) of
// the node `nodeId`, as dorvd knows the asker by its connection.
bool askedByDaemonOf(uint64_t nodeId);
