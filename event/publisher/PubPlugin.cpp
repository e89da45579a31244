/*
 * Opens a plug-in library and calls its three entry points by name. The constructor turns the
 * configured name into a path, and either obtains a handle or throws with the reason. Each call
 * then goes through entry(), which caches the looked-up address. All three share the one handle,
 * so a missing entry point closes the library for the others too.
 */
#include "event/publisher/PubPlugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "event/publisher/PubError.h"
#include "event/publisher/PubErrorLog.h"
#include "event/publisher/PublisherSupport.h"
#include "platform/base/NodePath.h"

namespace {

std::string detail(const char *name, const char *library, const std::string &reason) {
  char text[256];
  std::snprintf(text, sizeof text, "'%s' 'Publisher=%s', 'LibraryPath=%s', 'dlerror()=%s'", PUBLISHER_CONFIG_FILE,
                name, library, reason.c_str());
  return text;
}

// A bare library name in the directories the program itself searches (its RUNPATH first),
// so that the name means the same whoever calls the loader; the name as given when no
// directory holds it.
std::string findLibrary(const std::string &name) {
  void *program = ::dlopen(nullptr, RTLD_LAZY);
  // The search path is read in two steps: the first dlinfo call reports the size needed, the
  // second fills a buffer of that size.
  Dl_serinfo size;
  if (program == nullptr || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return name;
  std::vector<char> buffer(size.dls_size);
  auto *info = reinterpret_cast<Dl_serinfo *>(buffer.data());
  // dlinfo requires both fields to be set in the buffer before the RTLD_DI_SERINFO request.
  info->dls_size = size.dls_size;
  info->dls_cnt = size.dls_cnt;
  std::string found = name;
  if (::dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
      std::string candidate = std::string(info->dls_serpath[i].dls_name) + "/" + name;
      // Tests existence only; the first directory holding the name wins, even if dlopen then
      // rejects that file.
      if (::access(candidate.c_str(), F_OK) == 0) {
        found = candidate;
        break;
      }
    }
  }
  ::dlclose(program);
  return found;
}

}  // namespace

PubPlugin::PubPlugin(const char *libraryPath, const char *publisherName) {
  std::string path = libraryPath;
  // Doubles as the status: any text in it skips dlopen and becomes the reason that is traced,
  // logged and thrown.
  std::string refused;
  if (!path.empty() && path[0] == '/') {
    path = dorv_base::node_path(path);
    if (path.empty())
      refused = std::string(libraryPath) + " lies outside the node root";
    else
      pubTrustedFile(path, &refused);
  } else if (path.find('/') == std::string::npos) {
    path = findLibrary(path);
  }
  if (refused.empty()) {
    // With lazy binding, a function the library cannot resolve shows up only when it is first
    // called, not here.
    iv_handle = ::dlopen(path.c_str(), RTLD_LAZY);
    if (iv_handle == nullptr) {
      const char *error = ::dlerror();
      refused = error != nullptr ? error : "dlopen failed";
    }
  }
  if (iv_handle == nullptr) {
    publisher_trace(("PubPlugin::PubPlugin() library not loaded: " + refused).c_str());
    pubErrorLog(24, __FILE__, __LINE__, detail(publisherName, libraryPath, refused));
    throw PubError(24, refused);
  }
}

PubPlugin::~PubPlugin() { close(); }

void PubPlugin::close() {
  if (iv_handle != nullptr) ::dlclose(iv_handle);
  // Clearing the handle lets the destructor run after entry() has closed the library without a
  // second dlclose.
  iv_handle = nullptr;
}

void *PubPlugin::entry(const char *name, void **function, short *looked) {
  // A closed library's entry points are gone with it.
  if (iv_handle == nullptr) {
    pubErrorLog(24, __FILE__, __LINE__, "");
    throw PubError(24, "DLL not initialized.\n");
  }
  // Must follow the handle check: after a failed lookup the flag is set but the pointer is null,
  // and only the cleared handle keeps that null from being returned.
  if (*looked) return *function;
  *looked = 1;
  *function = ::dlsym(iv_handle, name);
  if (*function == nullptr) {
    close();
    pubErrorLog(24, __FILE__, __LINE__, "");
    throw PubError(24, "Function not found in DLL.\n");
  }
  return *function;
}

int PubPlugin::pub_plugin_init(PubModule *module) {
  auto function =
      reinterpret_cast<InitFunction>(entry("pub_plugin_init", &iv_pub_plugin_init, &iv_ispub_plugin_init));
  return function(module);
}

int PubPlugin::pub_plugin_destroy(PubModule *module) {
  // InitFunction fits here as well, since both entries take the module and return an int.
  auto function =
      reinterpret_cast<InitFunction>(entry("pub_plugin_destroy", &iv_pub_plugin_destroy, &iv_ispub_plugin_destroy));
  return function(module);
}

int PubPlugin::pub_plugin_publish(PubModule *module, PubData::DVS_Table_Row *row) {
  auto function = reinterpret_cast<PublishFunction>(
      entry("pub_plugin_publish", &iv_pub_plugin_publish, &iv_ispub_plugin_publish));
  return function(module, row);
}
