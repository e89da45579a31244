#include "engine/config/ZelSchStructure.h"

#include "engine/config/ZelSchStructureInterpreter.h"

ZelSchStructure::ZelSchStructure() : iv_pInterpreter(std::make_unique<ScheduleInterpreter>(*this)) {
  psCurrent = this;
}

// The configuration owner deletes the schedule configuration as it goes.
ZelSchStructure::~ZelSchStructure() {
  if (psCurrent == this) psCurrent = nullptr;
}

void ZelSchStructure::createInstance() {
  destroyInstance();
  new ZelSchStructure();
}

void ZelSchStructure::destroyInstance() { delete psCurrent; }
