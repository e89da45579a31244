// The entry points of the event-console module in libMOKPublisher.so, as the daemon's
// publisher framework calls them. Init starts nothing: the first event starts extpublisher.
#include <string>

#include "event/plugins/console/ConsolePublisher.h"
#include "event/publisher/PubErrorLog.h"
#include "event/publisher/PubModule.h"
#include "event/publisher/PublisherSupport.h"
#include "platform/base/NodePath.h"

using console_publisher::ConsolePublisher;

namespace {

constexpr const char *DEFAULT_PROGRAM = "/usr/sbin/dorv/bin/extpublisher";
constexpr const char *TRACE_DIRECTORY = "/var/zv/IW/log/mc/VEK.Ombrel/";
constexpr const char *CODE_SET_TABLES = "/usr/share/dorv/ors";

// An absolute path is placed under the node root; a relative one is passed on as it stands.
std::string systemPath(const char *path) { return path[0] == '/' ? dorv_base::node_path(path) : std::string(path); }

}  // namespace

// Only CONFIGPATH is required, and it goes to the program without a path mapping here. On return 1
// the module has been given no publisher, so nothing is left to undo.
extern "C" int pub_plugin_init(PubModule *module) {
  const char *configuration = module->getParam("CONFIGPATH");
  const char *program = module->getParam("PROGRAMPATH");
  if (configuration == nullptr) return 1;
  console_publisher::Launch launch;
  launch.program = systemPath(program != nullptr ? program : DEFAULT_PROGRAM);
  launch.configuration = configuration;
  launch.name = module->getPublisherName();
  // With the name Console this is /var/zv/IW/log/mc/VEK.Ombrel/Console-Publisher.out, under the
  // node root.
  launch.output = dorv_base::node_path(std::string(TRACE_DIRECTORY) + launch.name + "-Publisher.out");
  launch.codeSetTables = dorv_base::node_path(CODE_SET_TABLES);
  // The program runs as the daemon's user: only one that others cannot change.
  std::string why;
  if (launch.program.empty() || !pubTrustedFile(launch.program, &why)) {
    publisher_trace(("ConsolePublisher: extpublisher refused: " + why).c_str());
    return 1;
  }
  module->setPublisher(new ConsolePublisher(launch));
  return 0;
}

// destroy() has to come before the delete: it lets the program drain its input, while the
// destructor of the child kills it at once. The null set afterwards makes a repeated destroy do
// nothing and a later publish return 1.
extern "C" int pub_plugin_destroy(PubModule *module) {
  auto *publisher = static_cast<ConsolePublisher *>(module->getPublisher());
  if (publisher != nullptr) publisher->destroy();
  delete publisher;
  module->setPublisher(nullptr);
  return 0;
}

extern "C" int pub_plugin_publish(PubModule *module, PubData::DVS_Table_Row *row) {
  auto *publisher = static_cast<ConsolePublisher *>(module->getPublisher());
  return publisher != nullptr ? publisher->publish(row) : 1;
}
