#pragma once
// The daemon's provider of "VEK.Ombrel": hands each protocol callback to the peer protocol.
#include "daemon/peer/PeerProtocol.h"
#include "daemon/peer/Provider.h"

class TOLVAProvider : public Provider {
 public:
  TOLVAProvider(dorv_gscl_V1::GSController &controller, const Attr &attr, PeerHost &host, PeerProtocol &protocol);
  ~TOLVAProvider() override;

 protected:
  void JoinCB(std::unique_ptr<Proposal> p) override { its_Protocol.JoinCallback(std::move(p)); }
  void LeaveCB(std::unique_ptr<Proposal> p) override { its_Protocol.LeaveCallback(std::move(p)); }
  void MessageCB(std::unique_ptr<Proposal> p) override { its_Protocol.MsgCallback(std::move(p)); }
  void StateCB(std::unique_ptr<Proposal> p) override { its_Protocol.StateCallback(std::move(p)); }
  void ErrorCB(std::unique_ptr<Proposal> p, bool) override { its_Protocol.ErrorCallback(std::move(p)); }
  void ExpelCB(std::unique_ptr<Proposal> p) override { its_Protocol.ExpelCallback(std::move(p)); }

 private:
  PeerProtocol &its_Protocol;
};
