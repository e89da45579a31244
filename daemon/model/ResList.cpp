#include "daemon/model/ResList.h"

#include <algorithm>

#include "daemon/model/ResBase.h"

ResList::~ResList() {
  if (!holdsReferences_) return;
  for (ResBase *object : *this) object->decRef(false);
}

ResList *ResList::walkCopy(const ResList &from) {
  auto *copy = new ResList;
  copy->holdsReferences_ = true;
  for (ResBase *object : from)
    if (object->holdForWalk()) copy->push_back(object);
  return copy;
}

void ResList::release(ResBase *object) {
  auto it = std::find(begin(), end(), object);
  if (it == end()) return;
  erase(it);
  if (holdsReferences_) object->decRef(false);
}

void copyList(const std::list<ResBase *> &from, std::list<ResBase *> &to) { to.insert(to.end(), from.begin(), from.end()); }
