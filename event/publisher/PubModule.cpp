/*
 * Keeps one publisher's name and parameters and drives its plug-in through load, publish and
 * destroy. Parameters have to be added before initDLL, which takes the library and configuration
 * paths from them and creates the PubPlugin that publish and destroyDLL work on. Failures are
 * written to the error log and thrown as PubError; disabling the module is left to the caller.
 */
#include "event/publisher/PubModule.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "event/publisher/PubError.h"
#include "event/publisher/PubErrorLog.h"
#include "event/publisher/PubPlugin.h"
#include "event/publisher/PublisherSupport.h"
#include "platform/base/NodePath.h"

namespace {

// An error-log detail: the configuration file, the module and one more value.
std::string detail(const char *format, const char *name, const char *value = "") {
  char text[256];
  // snprintf cuts the text at 255 characters, so long paths lose their end. A format with two
  // placeholders ignores the third argument.
  std::snprintf(text, sizeof text, format, PUBLISHER_CONFIG_FILE, name, value);
  return text;
}

bool readable(const char *path) {
  // An absolute path is mapped by node_path, whose empty result counts as unreadable; other paths
  // are opened as given.
  std::string resolved = path[0] == '/' ? dorv_base::node_path(path) : std::string(path);
  return !resolved.empty() && std::ifstream(resolved).is_open();
}

}  // namespace

PubModule::PubModule() = default;
PubModule::~PubModule() = default;

void PubModule::setPublisherName(const char *name) {
  iv_hasName = name != nullptr;
  iv_publisherName = name != nullptr ? name : "";
}

const char *PubModule::getPublisherName() const { return iv_hasName ? iv_publisherName.c_str() : nullptr; }

bool PubModule::addParam(const char *key, const char *value) {
  if (static_cast<int>(iv_parameterArray.size()) >= MAX_PARAMETERS) return false;
  iv_parameterArray.push_back({key, value});
  publisher_trace((std::string("PubModule::addParam() Name: ") + iv_publisherName + " Param: " + key +
                   " : Value: " + value).c_str());
  return true;
}

// Later duplicates of a key are stored but never found. The pointer refers to the stored string,
// so do not keep it across addParam, which may move the strings.
const char *PubModule::getParam(const char *key) const {
  if (key == nullptr) return nullptr;
  for (const PubKeyValue &parameter : iv_parameterArray)
    if (parameter.key == key) return parameter.value.c_str();
  return nullptr;
}

void PubModule::initDLL() {
  const char *name = iv_publisherName.c_str();
  const char *library = getParam("LIBRARYPATH");
  const char *config = getParam("CONFIGPATH");
  if (library == nullptr) {
    pubErrorLog(21, __FILE__, __LINE__, detail("'%s' 'Publisher=%s', 'LibraryPath='", name));
    throw PubError(21, "Parameter: LibraryPath= not found in config file.\n");
  }
  // WQT alone may go without a configuration file; for the others it must exist and open before
  // the library is loaded.
  if (iv_publisherName != "WQT") {
    if (config == nullptr) {
      pubErrorLog(21, __FILE__, __LINE__, detail("'%s' 'Publisher=%s', 'ConfigPath='", name));
      throw PubError(21, "Parameter: ConfigPath= not found in config file.\n");
    }
    if (!readable(config)) {
      pubErrorLog(25, __FILE__, __LINE__, detail("'%s' 'Publisher=%s', 'ConfigPath=%s'", name, config));
      throw PubError(25, std::string("Can't open file: ") + config);
    }
  }
  iv_pubPlugin = std::make_unique<PubPlugin>(library, name);
  // On a nonzero result the plug-in object stays in place, so a later destroyDLL still calls its
  // destroy entry.
  if (iv_pubPlugin->pub_plugin_init(this) != 0) {
    pubErrorLog(24, __FILE__, __LINE__, detail("'%s' 'Publisher=%s', 'LibraryPath=%s'", name, library));
    throw PubError(24, std::string("Plugin Library: '") + library + "' could not be initialized.\n");
  }
}

void PubModule::destroyDLL() {
  if (iv_pubPlugin == nullptr) return;
  // The library closes whether or not its destroy entry exists.
  std::unique_ptr<PubPlugin> plugin = std::move(iv_pubPlugin);
  // The member is already null here, so a second destroyDLL does nothing and a later publish
  // throws, even if this call throws.
  plugin->pub_plugin_destroy(this);
}

void PubModule::publish(PubData::DVS_Table_Row *row) {
  publisher_trace("PubModule::publish(start)");
  if (iv_pubPlugin == nullptr) {
    pubErrorLog(24, __FILE__, __LINE__, "");
    throw PubError(24, "DLL not initialized.\n");
  }
  if (iv_pubPlugin->pub_plugin_publish(this, row) != 0) {
    // Cannot be null: a plug-in exists only after initDLL has found this parameter.
    const char *library = getParam("LIBRARYPATH");
    pubErrorLog(24, __FILE__, __LINE__,
                detail("'%s' 'Publisher=%s', 'LibraryPath=%s'", iv_publisherName.c_str(), library));
    throw PubError(24, std::string("Plugin Library: '") + library + "' failed.\n");
  }
  publisher_trace("PubModule::publish(end)");
}
