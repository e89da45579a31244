/*
 * Keeps a message's id, text and set of class handles, holding one usage of each class handle
 * until cleanupClasses gives it back; the destructor does that, then takes the message off the
 * structure's queues if they still exist.
 */
#include "engine/model/ZelResourceMessage.h"

#include "engine/model/ZelStructure.h"

ZelResourceMessage::ZelResourceMessage(ZelImmStr::Handle *id, ZelImmStr::Handle *text)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()),
      iv_strId(id),
      iv_strText(text) {}

ZelResourceMessage::~ZelResourceMessage() {
  cleanupClasses();
  if (ZelStructureQueues::current != nullptr) ZelStructureQueues::current->removeMessage(this);
}

void ZelResourceMessage::addClass(const char *classId) {
  addClassId(ZelStructure::current->dictionary().acquireHandle(classId));
}

void ZelResourceMessage::addClass(ZelImmStr::Handle *classId) {
  ZelImmStr::incUsage(classId);
  addClassId(classId);
}

// Takes over the caller's usage: a duplicate's is released at once, so each stored class holds
// exactly one.
void ZelResourceMessage::addClassId(ZelImmStr::Handle *acquired) {
  if (acquired == nullptr) return;
  if (!iv_collOfClasses.insert(acquired).second) ZelImmStr::releaseHandle(acquired);
}

bool ZelResourceMessage::hasClass(const char *classId) const {
  ZelImmStr::Handle *handle = ZelStructure::current->dictionary().locateHandle(classId);
  return handle != nullptr && hasClass(handle);
}

void ZelResourceMessage::cleanupClasses() {
  for (ZelImmStr::Handle *classId : iv_collOfClasses) ZelImmStr::releaseHandle(classId);
  iv_collOfClasses.clear();
}
