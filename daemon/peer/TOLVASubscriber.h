#pragma once
// Subscriber of the host-membership group: keeps, for every node number, whether that node
// is up, and hands joins and leaves on to the node's model object once it registered.
#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "daemon/peer/ProviderHost.h"
#include "platform/base/ThreadSafety.h"
#include "platform/gs/GSSubscriber.h"

class Node;

enum nodeState_t : int32_t { NO_STATE = 0, JOIN_STATE = 1, LEAVE_STATE = 2, ERROR_STATE = 3 };

struct CBNodeRegister {
  Node *pObj = nullptr;
  uint32_t nodeid = 0;
  nodeState_t state = NO_STATE;
  int32_t reported = 0;
  // The object holds a reference for the join it was told of, released at the leave.
  bool joinRef = false;
};

class TOLVASubscriber : public dorv_gscl_V1::GSSubscriber {
 public:
  TOLVASubscriber(dorv_gscl_V1::GSController &controller, const char *groupName, ProviderHost &host);
  ~TOLVASubscriber() override;

  dorv_gscl_V1::ha_gs_rc_t subscribeGroup() override;
  // With an object: the node's model object registers ("" as `how`); when JOIN_STATE is
  // answered the caller tells the object of the join and takes the join's reference, which
  // the leave report releases. Without: a report of group services ("initial", "joining"
  // or "leaving").
  nodeState_t nodeRegister(Node *object, uint32_t nodeNum, const char *how);
  void nodeUnRegister(uint32_t nodeNum);
  std::optional<CBNodeRegister> entryOf(uint32_t nodeNum);
  size_t entryCount();

 protected:
  void subscribeCb(const dorv_gscl_V1::ha_gs_subscription_notification_t &n) override;
  void delayedErrorCb(const dorv_gscl_V1::ha_gs_delayed_error_notification_t &n) override;

 private:
  std::list<CBNodeRegister>::iterator locateNode(uint32_t nodeNum) REQUIRES(nodeGrpMutex);
  void updateNodeMbrs(const char *how, const dorv_gscl_V1::ha_gs_membership_t &membership);

  ProviderHost &its_Host;
  dorv_base::AnnotatedMutex nodeGrpMutex;
  std::list<CBNodeRegister> listNodeRegister GUARDED_BY(nodeGrpMutex);
};
