#pragma once
// The publishing framework writing through this process's catalogue "VEK.Ombrel.cat", its
// built-in texts and its error log; the daemon and extpublisher alike.
#include "event/publisher/PublisherSupport.h"

PublisherHost ombrelPublisherHost(dorv_base::CTraceComponent *trace);
