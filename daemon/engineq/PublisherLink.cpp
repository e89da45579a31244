/*
 * Builds the publisher's host from the daemon's trace and installs it.
 */
#include "daemon/engineq/PublisherLink.h"

#include "daemon/support/OmbrelPublisherHost.h"
#include "daemon/support/OmbrelTrace.h"

void linkPublisherToDaemon() { publisher_setHost(ombrelPublisherHost(ombrelTrace())); }
