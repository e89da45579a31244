#pragma once
// Undefines every object a central object's model holds (TOLVA::removeAllObjects), so that
// tests and benchmarks end without leaks; and the class descriptions a cluster reading made.
#include <set>

#include "daemon/core/TOLVA.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/model/RG.h"
#include "daemon/model/Resource.h"
#include "daemon/model/RetiredResources.h"
#include "daemon/model/Root.h"

inline void undefineModel(TOLVA &central, ResBase *defaultNodes) { central.removeAllObjects(defaultNodes); }

// Destroys the class descriptions a cluster reading made (a class mapped by several ids
// once); they live as long as the daemon does.
inline void deleteClassInfos(TOLVA &central) {
  std::set<ClassInfo *> classes;
  for (uint32_t id = 0; id <= 0xffff; ++id)
    if (ClassInfo *info = central.getClsInfo(static_cast<uint16_t>(id))) classes.insert(info);
  for (ClassInfo *info : classes) delete info;
}
