// libMOKPublisher.so loads with immediate binding into a host that has the publishing
// framework, linked whole, but no event-integration client, as the daemon is; the
// event-console module's entry points are there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "event/publisher/PubMQ.h"

namespace {

TEST(PluginLoad, ImmediateBindingInAHostWithoutTheClient) {
  PubMQ queue;  // the host carries the framework's queue and support functions
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "mok_put_event"), nullptr);
  void *library = dlopen(MOK_PUBLISHER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto start = reinterpret_cast<void *(*)(void *)>(dlsym(library, "MOKPublisherThread_start"));
  ASSERT_NE(start, nullptr);
  EXPECT_NE(dlsym(library, "_ZN6PubMOK4initEv"), nullptr);
  for (const char *entry : {"pub_plugin_init", "pub_plugin_destroy", "pub_plugin_publish"})
    EXPECT_NE(dlsym(library, entry), nullptr) << entry;
  dlclose(library);
}

}  // namespace
