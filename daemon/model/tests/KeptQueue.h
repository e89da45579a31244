#pragma once
// An engine queue that nobody serves: a test reads what its calls queued.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "daemon/engineq/KARVQ.h"

class KeptQueue {
 public:
  // One queued item: its target, reason and parameter (the flag as 0 or 1, or the publisher
  // text).
  struct Item {
    ResBase *target;
    int reason;
    std::string parm;
    bool operator==(const Item &) const = default;
  };

  KeptQueue() { restart(); }
  ~KeptQueue() { gpKARVQ = nullptr; }

  // What waits, in order, then a fresh queue, so that each step reads only its own items.
  // The publisher text's copy is freed as the engine side would.
  std::vector<Item> taken() {
    std::vector<Item> out;
    for (const KARVQ::QueuedWork &work : queue_->queuedWork()) {
      std::string parm;
      if (work.reason == SET_PUBLISHER) {
        parm = static_cast<const char *>(work.parm.vp);
        std::free(work.parm.vp);
      } else {
        parm = std::to_string(work.parm.l);  // a flag, or nothing set
      }
      out.push_back({work.target, work.reason, parm});
    }
    restart();
    return out;
  }

 private:
  void restart() {
    queue_ = std::make_unique<KARVQ>();
    queue_->activate();
    gpKARVQ = queue_.get();
  }
  std::unique_ptr<KARVQ> queue_;
};
