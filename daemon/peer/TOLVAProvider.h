/*
 * Passes group notifications straight on to a PeerProtocol. Each override moves its proposal
 * along, so ownership goes to the protocol and nothing is kept here.
 */
#pragma once
// The daemon's provider of "VEK.Ombrel": hands each protocol callback to the peer protocol.
#include "daemon/peer/PeerProtocol.h"
#include "daemon/peer/Provider.h"

class TOLVAProvider : public Provider {
 public:
  TOLVAProvider(dorv_gscl_V1::GSController &controller, const Attr &attr, PeerHost &host, PeerProtocol &protocol);
  ~TOLVAProvider() override;

 protected:
  void JoinCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override { its_Protocol.JoinCallback(n, std::move(p)); }
  void LeaveCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override {
    its_Protocol.LeaveCallback(n, std::move(p));
  }
  void MessageCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override {
    its_Protocol.MsgCallback(n, std::move(p));
  }
  void StateCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override {
    its_Protocol.StateCallback(n, std::move(p));
  }
  // The bool argument is dropped; the protocol gets only the notice and the proposal.
  void ErrorCB(const GroupNotice &n, std::unique_ptr<Proposal> p, bool) override {
    its_Protocol.ErrorCallback(n, std::move(p));
  }
  void ExpelCB(const GroupNotice &n, std::unique_ptr<Proposal> p) override {
    its_Protocol.ExpelCallback(n, std::move(p));
  }

 private:
  // Held by reference and used again in the destructor, so the protocol must outlive this
  // provider.
  PeerProtocol &its_Protocol;
};
