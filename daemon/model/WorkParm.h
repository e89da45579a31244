#pragma once
// One parameter of a work or timer item. Pointer-sized so that the pointer member is never
// cut to 32 bits on a 64-bit system.
#include <cstdint>

#include "platform/base/States.h"

union workparm_t {
  int64_t l;
  void *vp;
  bool b;
  int32_t i;
  wqt_opstate_t s;
  zv_movestate_t ms;
};

static_assert(sizeof(workparm_t) == sizeof(void *) && sizeof(workparm_t) >= sizeof(int64_t),
              "a work parameter holds a pointer whole");
