#pragma once
// What the evaluation loop knows of a resource group: an element of the structure's group
// queue whose evaluation derives the group's status from its members. The group types
// live above the model.
#include "engine/foundation/ZelListFor.h"

class ZelStructure;

class ZelGroupEvaluation : public ZelListFor<ZelStructure, ZelGroupEvaluation>::Element {
 public:
  virtual void evaluate() = 0;
};
