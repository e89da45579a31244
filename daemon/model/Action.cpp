/*
 * Pairs each reference taken on a target or supporter with one release in the destructor; a null
 * target takes none.
 */
#include "daemon/model/Action.h"

#include <algorithm>

#include "daemon/model/ResBase.h"

Action::Action(ActType type, ResBase *target_) : requestedAction(type), target(target_) {
  if (target != nullptr) target->upRef(false, false);
}

Action::~Action() {
  for (ResBase *supporter : supporters) supporter->decRef(false);
  if (target != nullptr) target->decRef(false);
}

void Action::addSupporter(ResBase *supporter) {
  // A duplicate takes no second reference, as the destructor releases one per entry.
  if (supporter == nullptr || std::find(supporters.begin(), supporters.end(), supporter) != supporters.end()) return;
  supporter->upRef(false, false);
  supporters.push_back(supporter);
}
