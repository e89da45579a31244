#pragma once
// Drives the publisher agent on the benchmark's thread: each iteration opens the vector and
// hands it to the agent, whose modules are those of the node's configuration.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "event/publisher/PubAgent.h"
#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/TolvaPublisher.h"

inline void runAgent(benchmark::State &state, const std::vector<unsigned char> &vector, int32_t mask, int rows) {
  TolvaPublisher publisher(nullptr);
  publisher.setPublishers(mask);
  PubAgent &agent = PubAgent::instance();
  agent.setTolvaPublisher(&publisher);
  agent.init();
  for (auto _ : state) {
    auto *access = new PubDVSAccess;
    access->createDVSAccess(vector.data());
    agent.publish(access);
  }
  agent.destroy();
  agent.setTolvaPublisher(nullptr);
  state.SetItemsProcessed(state.iterations() * rows);
}
