#pragma once
// What the publisher benchmarks share: a publisher host whose trace is off, as in a daemon
// that does not trace the publisher, and status rows of VEK.Test resources as the engine
// writes them.
#include <string>
#include <vector>

#include "event/publisher/PublisherSupport.h"
#include "event/publisher/testing/EventVectors.h"
#include "platform/base/CTraceManager.h"

inline void quietPublisherHost() {
  static const dorv_base::TraceCategory categories[] = {{0, "Errors"}, {1, "Info"}};
  PublisherHost host;
  host.trace = dorv_base::CTraceManager::newComponent("_QWM", categories, 2);
  host.sysMsgLogging = [] { return false; };
  publisher_setHost(host);
}

// `count` rows of a status change: each a fixed resource of node1 going online.
inline std::vector<pub_testing::EventRow> statusRows(int count) {
  std::vector<pub_testing::EventRow> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back({2, 1,
                    {{1, "", 0, "res" + std::to_string(i) + "/Fixed/VEK.Test/node1"},
                     {4, "resource/nature", 1, ""},
                     {4, "status/observed", 512, ""},
                     {4, "old_pub/status/observed", 4, ""},
                     {4, "status/compound", 64, ""},
                     {4, "old_pub/status/compound", 64, ""}}});
  return rows;
}
