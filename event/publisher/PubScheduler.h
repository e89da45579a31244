#pragma once
// Hands each event row to the publisher modules the mask enables: filtered for masks 1 and
// 3, unfiltered to "WQT" alone for mask 2. Runs on the publisher thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "event/publisher/PubConfig.h"
#include "event/publisher/PubFilter.h"

class PubScheduler {
 public:
  // `mask` gives the publisher mask for each row (it may wait until one is chosen).
  PubScheduler(std::function<int32_t()> mask, std::unique_ptr<PubConfig> config);

  // Reads the configuration, adds "WQT" and initialises every module; a module that fails
  // is disabled, a faulty file leaves "WQT" alone.
  void loadPublisher();
  void unloadPublisher();
  void publish(PubData::DVS_Table_Row *row);
  static int isEventForPublisher(int32_t mask, const char *name);

  PubConfig &config() { return *iv_pubConfig; }

 private:
  void checkEnabled();

  std::function<int32_t()> iv_mask;
  std::unique_ptr<PubConfig> iv_pubConfig;
  PubFilter iv_pubFilter;
  bool iv_checkEnabled = false;
};
