#pragma once
// An outgoing message that an agent proxy produced during a work item: the externalized
// bytes of an order, event or message vector. It enters the list of the updater context of
// the running work item when it is made and leaves it when it is destroyed; the context
// hands the events to the bridge's publisher at the end of the work item and deletes what
// is left.
#include <cstddef>

#include "engine/foundation/ZelListFor.h"

class ZelUpdaterOutMsg : public ZelListFor<ZelUpdaterOutMsg, ZelUpdaterOutMsg>::Element {
 public:
  enum ContentsType { ORDERS = 0, EVENTS = 1, MESSAGES = 2 };

  ZelUpdaterOutMsg() = default;
  ZelUpdaterOutMsg(const ZelUpdaterOutMsg &) = delete;
  ZelUpdaterOutMsg &operator=(const ZelUpdaterOutMsg &) = delete;
  virtual ~ZelUpdaterOutMsg() = default;

  virtual unsigned char *getData() const = 0;
  virtual std::size_t getDataLength() const = 0;
  virtual ContentsType getContentsType() const = 0;
};
