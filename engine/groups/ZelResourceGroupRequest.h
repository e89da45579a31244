#pragma once
// The group request: asks the group's members for the desired status on behalf of the
// group. It is built from the vote that the group passes on (or from none), belongs to
// the group alone and has no owning resource of its own in the request registry.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/groups/ZelResourceGroup.h"
#include "engine/model/ZelAgentRequest.h"

class ZelResourceGroup::GroupRequest
    : public ZelAgent::Request,
      public ZelGlobClassPool<ZelPart::Structure, ZelResourceGroup::GroupRequest, 256>::Element {
 public:
  class Factory : public ZelAgent::Request::Factory {
   public:
    void deleteRequest(ZelAgent::Request *request) override;
  };
  static inline Factory cv_factory;

  // `vote` is the vote the group passes on, or null.
  GroupRequest(std::uint32_t orderId, Vote *vote, ZelResourceGroup *group);
  ~GroupRequest() override;

  ZelAgent::Request::Factory *getFactory() const override { return &cv_factory; }
  ZelResource *getOwnerResource() const override { return iv_pGroupResource; }
  // The group's members count as entry points when the group is where the passed-on
  // request entered, directly or through an enclosing group that counts it so.
  bool isGroupRequestEntryPoint(ZelResource *resource) const override;

  ZelResourceGroup *getGroupResource() const { return iv_pGroupResource; }
  static std::uint32_t getNumOfRequests();
  // The priority a group request made from the vote would have: the vote's effective
  // request priority plus the group's adjustment, unless its bits 12 to 15 are all set.
  static std::uint32_t priorityFor(const Vote *vote, const ZelResourceGroup *group);

 private:
  ZelResourceGroup *iv_pGroupResource;
  int iv_fGroupRequestEntryPoint;
};
