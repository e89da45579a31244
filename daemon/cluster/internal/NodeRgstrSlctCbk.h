#pragma once
// The callback of the registration on every node of "VEK.PeerNode": it makes a Node the
// first time a node is reported, keeps the default node equivalency's members and the
// domain's node count in step, registers nodes with the provider and the host membership,
// and asks the engine to include a node reported offline. Its first call counts the
// start-up's wait bundle down. It lives as long as its registration.
#include "daemon/cluster/internal/ClusterErrors.h"
#include "daemon/cluster/internal/ConditionBundle.h"
#include "platform/wqt/RMACCallbacks.h"

class EventAttrs;
class Equivalency;
class ClusterHost;
class ClusterStartup;
class Node;
class TOLVASubscriber;

class NodeRgstrSlctCbk : public RMACEventCallbackV1 {
 public:
  // The subscriber is not used (the host membership is the cluster host's).
  // `startup` gives the cluster host and the configuration-manager timer.
  NodeRgstrSlctCbk(ClusterStartup &startup, TOLVASubscriber *subscriber, Equivalency *defaultNodeList,
                   ConditionBundlePtr bundle);
  ~NodeRgstrSlctCbk() override = default;
  int handleCallback(RMACResponseBaseV1 *response) override;
  // The error of the first delivery; the caller reads it after the wait.
  cu_error_t *getError() const { return pError.get(); }

 private:
  void includeIfOffline(Node *node, const EventAttrs &attrs);
  Node *immediate(const mc_event_2_t &event, const EventAttrs &attrs);
  void undefined(const mc_event_2_t &event, const EventAttrs &attrs);

  ClusterStartup &its_Startup;
  ClusterHost &its_Host;
  Equivalency *pItsEquiv;
  ErrorPtr pError;
  ConditionBundlePtr pCond;
  bool firstTime = true;
};
