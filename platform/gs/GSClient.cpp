/*
 * Registers each client with its controller on construction and removes it again, at the latest,
 * in the base destructor.
 */
#include "platform/gs/GSClient.h"

#include "platform/gs/GSController.h"

namespace dorv_gscl_V1 {

GSClient::GSClient(GSController &controller) : controller_(controller), handle_(controller.attach(this)) {}

GSClient::~GSClient() { stopDeliveries(); }

void GSClient::stopDeliveries() { controller_.detach(this); }

}  // namespace dorv_gscl_V1
