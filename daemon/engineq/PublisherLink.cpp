#include "daemon/engineq/internal/PublisherLink.h"

#include <utility>

#include "daemon/support/DaemonGlobals.h"
#include "daemon/support/OmbrelMessages.h"
#include "daemon/support/OmbrelSysMsg.h"
#include "daemon/support/OmbrelTrace.h"
#include "event/publisher/PublisherSupport.h"

void linkPublisherToDaemon() {
  PublisherHost host;
  host.trace = ombrelTrace();
  host.openCatalogue = [] {
    open_catfile();
    return rmd_catd;
  };
  host.texts = cu_mesgtbl_Ombrel_set;
  host.textCount = OMBREL_MESSAGE_COUNT;
  host.sysMsgLogging = [] { return doSysMsgLogging.load(); };
  host.sysmsg = [](int row, const char *file, int line, const char *version, int kind, const void *detail,
                   int length) { log_sysmsg(row, file, line, version, kind, detail, length, nullptr); };
  publisher_setHost(std::move(host));
}
