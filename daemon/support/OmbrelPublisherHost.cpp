/*
 * Fills a PublisherHost with this process's catalogue opener, message texts and system-log
 * functions.
 */
#include "daemon/support/OmbrelPublisherHost.h"

#include "daemon/support/OmbrelCatalogue.h"
#include "daemon/support/OmbrelSysMsg.h"

PublisherHost ombrelPublisherHost(dorv_base::CTraceComponent *trace) {
  PublisherHost host;
  host.trace = trace;
  host.openCatalogue = [] { return open_catfile(); };
  host.texts = cu_mesgtbl_Ombrel_set;
  host.textCount = OMBREL_MESSAGE_COUNT;
  // Reads the flag at each call, so a host built before logging is switched on follows the change.
  host.sysMsgLogging = [] { return doSysMsgLogging.load(); };
  host.sysmsg = [](int row, const char *file, int line, const char *version, int kind, const void *detail,
                   int length) { log_sysmsg(row, file, line, version, kind, detail, length, nullptr); };
  return host;
}
