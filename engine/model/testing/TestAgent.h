/*
 * Lets a test read back which orders reached an agent, as plain text. Linking a resource to the
 * agent goes through createLink to one shared factory, and processOrder on the resulting link
 * appends to the owning agent's list.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/model/ZelAgent.h"
#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelResource.h"

// A small agent kind whose links record every order they receive as "order@resource".
class TestAgent : public ZelAgent {
 public:
  class TestLink : public Link {
   public:
    using Link::Link;
    Factory *getFactory() const override { return &cv_factory; }
    void processOrder(Order *order) override {
      // Order 1 sent to resource r is stored as 1@r, so a test can compare whole vectors of
      // strings.
      static_cast<TestAgent *>(getAgent())->orders.push_back(std::to_string(order->getId()) + "@" +
                                                            getResource()->getId().getText().c_str());
    }
  };
  struct TestFactory : Link::Factory {
    Link *newLink(RoleLinks *roleLinks, ZelResource *resource) override { return new TestLink(roleLinks, resource); }
    void deleteLink(Link *link) override { delete link; }
  };
  // Stateless, so one instance serves the links of every agent.
  static inline TestFactory cv_factory;

  Link *createLink(RoleLinks *roleLinks, ZelResource *resource) override {
    return cv_factory.newLink(roleLinks, resource);
  }
  const ZelImmStr &getTypeId() const override { return typeId; }
  ZelResource *castToResource() override { return self; }

  ZelImmStr typeId;
  ZelResource *self = nullptr;  // the resource the agent stands for, when it has one
  std::vector<std::string> orders;
};
