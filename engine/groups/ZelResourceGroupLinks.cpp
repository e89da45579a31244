/*
 * Hands orders to the group: observer links pass themselves, automater links the order.
 */
#include "engine/groups/ZelResourceGroupLinks.h"

void ZelResourceGroup::GroupObserverLink::processOrder(Order *) { getGroup()->observedStatusChanged(this); }

void ZelResourceGroup::GroupAutomaterLink::processOrder(Order *order) { getGroup()->processAutomationOrder(order); }
