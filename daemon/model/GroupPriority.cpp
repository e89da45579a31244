/*
 * Compares a priority with that of a group and each group enclosing it.
 */
#include "daemon/model/GroupPriority.h"

#include "daemon/model/ResBase.h"

bool priorityOk(unsigned priority, ResBase *group) {
  for (ResBase *outer = group; outer != nullptr; outer = outer->enclosingGroup())
    if (priority > outer->getPriority()) return false;
  return true;
}
