#pragma once
// The interface of an object that depends on a target by name (see ZelDependencies).
template <class Target>
class ZelDependentOn {
 public:
  // The target is going away: let go of it, and wait in the structure's registry of broken
  // dependencies when the dependent is to come back once a target of that name exists.
  virtual void breakDependency(Target *target) = 0;
  // A target of the awaited name exists: link to it and leave the broken registry.
  virtual void restoreDependency(Target *target) = 0;

 protected:
  ~ZelDependentOn() = default;
};
