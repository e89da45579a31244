#pragma once
// The engine's four memory parts. Structure (the object model), Schedule and Admin are
// global and exist once each, as long as the engine structure that derives from them;
// their dictionaries track usage from creation, except Structure's, which the engine
// switches on once its structures exist. Request is the per-thread part of one engine
// call: the part constructed last is current, and its allocation table is the process's.
#include "engine/foundation/ZelGlobPartFor.h"
#include "engine/foundation/ZelThrdPartFor.h"

class ZelPart {
 public:
  class Admin;
  class Schedule;
  class Structure;
  class Request;
};

class ZelPart::Admin : public ZelGlobPartFor<ZelPart::Admin> {
 public:
  Admin() : ZelGlobPartFor("Admin", true) {}
};

class ZelPart::Schedule : public ZelGlobPartFor<ZelPart::Schedule> {
 public:
  Schedule() : ZelGlobPartFor("Schedule", true) {}
};

class ZelPart::Structure : public ZelGlobPartFor<ZelPart::Structure> {
 public:
  Structure() : ZelGlobPartFor("Structure", false) {}
};

class ZelPart::Request : public ZelThrdPartFor<ZelPart::Request> {
 public:
  Request();
  ~Request() override;

  // The Request part constructed last and not yet destroyed, or null.
  static Request *getCurrent() { return cv_pCurrent; }
  // The allocation table installed last (null before any and after its part is gone).
  static ZelMemAlloc::AllocInfo *getThrdAllocInfo() { return cv_pThrdAllocInfo; }
  static void setThrdAllocInfo(ZelMemAlloc::AllocInfo *table) { cv_pThrdAllocInfo = table; }

 private:
  static inline Request *cv_pCurrent = nullptr;
  static inline ZelMemAlloc::AllocInfo *cv_pThrdAllocInfo = nullptr;
};
