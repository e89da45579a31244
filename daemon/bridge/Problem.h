#pragma once
// A problem that the verification of a tree found: its nature and the objects involved.
// The record owns nothing.
#include <cstdint>

class ResBase;

enum ProbType : int32_t { PROB_NONE = 0, PROB_NESTING_NO_GROUPS = 1, PROB_DEPENDENCY_LOOP = 2, PROB_RESOURCES_ACTIVE = 3 };

struct Problem {
  Problem() = default;
  Problem(ProbType nature_, ResBase *resource_) : nature(nature_), resource(resource_) {}
  Problem(ProbType nature_, ResBase *resource_, ResBase *relationship_, ResBase *nextResource_)
      : nature(nature_), resource(resource_), relationship(relationship_), nextResource(nextResource_) {}

  ProbType nature = PROB_NONE;
  ResBase *resource = nullptr;
  ResBase *relationship = nullptr;
  ResBase *nextResource = nullptr;
};
