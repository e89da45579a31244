#include "daemon/engineq/PublisherLink.h"

#include <utility>

#include "daemon/core/DaemonGlobals.h"
#include "daemon/core/OmbrelMessages.h"
#include "daemon/core/OmbrelSysMsg.h"
#include "daemon/core/OmbrelTrace.h"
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
