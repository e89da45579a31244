#pragma once
// A class action asked of the daemon of another node: the master asks the replace client to
// make its control point of a new resource (CreatePeerRcp), and the replace client tells the
// master that it leads a replacement (ReplaceConfigClient) and hands it the begin
// (QelReplaceConfig). The calling thread waits for the answer.
#include <cstdint>
#include <utility>

#include "platform/base/CuError.h"
#include "platform/rmf/RMValues.h"
#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/RMACRequests.h"

// The answer of such an action: status 1 and a copy of the action's output when the action
// answered without error; else 0 and the action's error mapped to an error object of this
// daemon.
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
  // Hands the action's output to the caller (null when none).
  dorv_rmf2v::RMSdPtr takeOutput() { return std::move(its_Output); }
  uint32_t getResponseStatus() const { return responseStatus; }

 private:
  cu_error_t *pItsError = nullptr;
  dorv_rmf2v::RMSdPtr its_Output;
  uint32_t responseStatus = 0;
};

// Sends `request` to this node's daemon through a session that dorvd authenticates as this
// daemon (VEK.Ombreld of this node); the daemon redirects it to the node it is for, and dorvd
// keeps the asker's identity there. Null when the action answered without error, else the
// error (owned by the caller): the action's, or the failure to reach it. With `output` the
// action's output is handed over there.
cu_error_t *invokePeerClassAction(RMACInvokeClassActionRequestV1 &request, dorv_rmf2v::RMSdPtr *output = nullptr);

// Tells the master that this node (`nodeId`) is the replace client of the replacement it is
// about to begin (its ReplaceConfigClient action, sent through this node's daemon so that the
// master knows the asker as this node's VEK.Ombreld; `usage` is only traced there): null once
// the master recorded it, else the error.
cu_error_t *qelCfgClient(uint32_t usage, uint64_t nodeId);

// Hands a replace client's begin (QelReplaceConfig with this user name and action) to the
// master through this node's daemon and waits for the master's answer: null with the
// action's output in `output`, else the master's refusal or the failure to reach it.
cu_error_t *forwardReplaceBegin(const char *userName, uint32_t action, dorv_rmf2v::RMSdPtr &output);

// True when the calling thread's request came from the automation daemon (VEK.Ombreld) of
// the node `nodeId`, as dorvd knows the asker by its connection.
bool askedByDaemonOf(uint64_t nodeId);
