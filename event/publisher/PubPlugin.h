#pragma once
// A publisher plug-in: the shared library of a module, opened with lazy binding, and its
// three entry points, each looked up once on first use.
#include <string>

#include "event/publisher/PubData.h"

class PubModule;

class PubPlugin {
 public:
  using InitFunction = int (*)(PubModule *);
  using PublishFunction = int (*)(PubModule *, PubData::DVS_Table_Row *);

  // Opens the library: a bare name in the program's own search path (its RUNPATH first),
  // an absolute path under the node root, only when the file may be trusted. Throws
  // PubError 24 when it cannot.
  PubPlugin(const char *libraryPath, const char *publisherName);
  ~PubPlugin();
  PubPlugin(const PubPlugin &) = delete;
  PubPlugin &operator=(const PubPlugin &) = delete;

  // Each throws PubError 24 when the entry point is missing (the library is closed then)
  // or the library was closed before.
  int pub_plugin_init(PubModule *module);
  int pub_plugin_destroy(PubModule *module);
  int pub_plugin_publish(PubModule *module, PubData::DVS_Table_Row *row);

 private:
  // The entry point `name`, looked up at the first call.
  void *entry(const char *name, void **function, short *looked);
  void close();

  void *iv_handle = nullptr;
  void *iv_pub_plugin_init = nullptr;
  short iv_ispub_plugin_init = 0;
  void *iv_pub_plugin_destroy = nullptr;
  short iv_ispub_plugin_destroy = 0;
  void *iv_pub_plugin_publish = nullptr;
  short iv_ispub_plugin_publish = 0;
};
