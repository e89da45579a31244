#pragma once
// A request that a resource owns: placed on its resource, it counts, times out, expires,
// is satisfied and is notified about; the structure settles its status at the end of a
// work item.
#include "engine/foundation/ZelListFor.h"
#include "engine/model/ZelAgentVote.h"
#include "engine/model/ZelResource.h"

class ZelStructure;

class ZelResource::Request : public ZelAgent::Request,
                             public ZelListFor<ZelStructure, ZelResource::Request>::Element,
                             public ZelGlobClassPool<ZelPart::Structure, ZelResource::Request, 128>::Element {
 public:
  class Factory : public ZelAgent::Request::Factory {
   public:
    void deleteRequest(ZelAgent::Request *request) override { delete static_cast<ZelResource::Request *>(request); }
  };
  static inline Factory cv_factory;

  Request(ZelImmStr::Handle *id, Source *source, std::uint32_t orderId, std::uint32_t priority,
          ZelResource *resource, std::uint32_t modifiers, std::uint32_t timeoutDate, std::uint32_t timeoutTime,
          std::uint32_t expiredDate, std::uint32_t expiredTime, ZelTime::Ref *expiredTimeRef);
  Request(std::uint32_t orderId, ZelAgent::Request *owner, ZelResource *resource);
  ~Request() override;

  void processTimeout() override;
  ZelAgent::Request::Factory *getFactory() const override { return &cv_factory; }
  void resetTimeout();
  void evaluateStatus();
  void sendNotifyMessage(ZelImmStr::Handle *messageId);
};
