// The built-in publisher module "WQT": each event row it receives becomes one line of the
// cluster's event log.
#include <string>

#include "event/plugins/wqt/WqtEventLine.h"
#include "event/plugins/wqt/WqtEventLog.h"
#include "event/publisher/PubModule.h"
#include "event/publisher/PublisherSupport.h"

using wqt_publisher::WqtEventLog;

extern "C" int pub_plugin_init(PubModule *module) {
  std::unique_ptr<WqtEventLog> log = WqtEventLog::open();
  if (log == nullptr) {
    publisher_trace("WQT publisher: the event log cannot be reached");
    return 1;
  }
  // From here the module's publisher pointer is the sole owner of the log, until
  // pub_plugin_destroy deletes it.
  module->setPublisher(log.release());
  return 0;
}

extern "C" int pub_plugin_destroy(PubModule *module) {
  delete static_cast<WqtEventLog *>(module->getPublisher());
  // With the pointer cleared, a second destroy deletes null, which does nothing, and a later
  // publish of a row with a family returns 1.
  module->setPublisher(nullptr);
  return 0;
}

extern "C" int pub_plugin_publish(PubModule *module, PubData::DVS_Table_Row *row) {
  auto *log = static_cast<WqtEventLog *>(module->getPublisher());
  std::string line;
  // A row with nothing to log counts as success, so the caller sees 0.
  if (!wqt_publisher::eventLine(row, &line)) return 0;
  return log != nullptr && log->write(line) ? 0 : 1;
}
