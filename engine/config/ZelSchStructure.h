#pragma once

// The schedule part: the memory part that holds the schedule configuration, with the
// configuration owner of its sources. It exists once; `psCurrent` points to it.
#include <memory>

#include "engine/foundation/ZelPart.h"
#include "engine/language/ZelConfigFor.h"

class ZelSchStructure : public ZelPart::Schedule, public ZelConfigFor<ZelPart::Schedule>::Owner {
 public:
  class ScheduleInterpreter;

  static inline ZelSchStructure *psCurrent = nullptr;

  // Deletes the current instance, when there is one, and makes a new one.
  static void createInstance();
  static void destroyInstance();

  ZelSchStructure(const ZelSchStructure &) = delete;
  ZelSchStructure &operator=(const ZelSchStructure &) = delete;

  // The schedule's evaluation, for a schedule part without "MAIN": schedules keep no state
  // that needs evaluating, so it does nothing.
  void evaluate() {}
  ScheduleInterpreter &getInterpreter() const { return *iv_pInterpreter; }

 private:
  ZelSchStructure();
  // Deletes the schedule configuration with the configuration owner.
  ~ZelSchStructure() override;

  std::unique_ptr<ScheduleInterpreter> iv_pInterpreter;
};
