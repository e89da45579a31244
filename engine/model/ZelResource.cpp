/*
 * Builds and tears down a resource and carries its variables, running time-outs and trigger links.
 * A write compares the new value with the held one, then changeVariable or dropVariable stores it
 * and hands the variable to variableChanged, which tells triggers and dependents before it deals
 * with the writer. The writer argument decides what follows: null notifies without a history
 * record, the two marker values select recording or silence, and a real correlation runs its
 * actions. The collections of variables and time-outs exist while they have members, so a null
 * pointer means empty. Listeners may write variables again during a notification, which is why
 * members are unhooked before anyone is told and collections are looked at afresh afterwards.
 */
#include "engine/model/ZelResource.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelLogic.h"
#include "engine/model/ZelRelationshipTrigger.h"
#include "engine/model/ZelResourceTimer.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"
#include "engine/model/ZelVariableHistoryMap.h"

namespace {

// Handles and object addresses order three-way; they are never subtracted.
template <class P>
int compareAddresses(const P *key, const P *other) {
  // std::less gives a total order even for pointers into unrelated objects, where the built-in <
  // promises none.
  const std::less<const P *> before;
  return before(key, other) ? -1 : (before(other, key) ? 1 : 0);
}

constexpr const char *cv_szNoText = "NO_TEXT";

// Whether the variable's text is `text` as the structure's dictionary would intern it:
// a text of another dictionary is another handle, so not the same.
bool holdsText(const ZelVariable &variable, const char *text) {
  // A null text or a variable without text answers false, even when both are absent; setVariable
  // settles that case through holdsValue.
  if (text == nullptr || !variable.hasText()) return false;
  ZelImmStr::Handle *held = variable.getText().getHandle();
  if (ZelImmStr::getDictionary(held) != &ZelStructure::current->dictionary()) return false;
  // Lengths are compared first, so memcmp stays within both texts and a mere prefix does not count
  // as equal.
  const std::size_t length = std::strlen(text);
  return ZelImmStr::getTextLength(held) == length && std::memcmp(ZelImmStr::getText(held).c_str(), text, length) == 0;
}

// Eight upper-case hexadecimal digits.
void appendHex8(std::string &text, std::uint32_t number) {
  // Leading zeros are kept because the shift always runs from 28 down to 0: 26 gives "0000001A".
  constexpr const char *cv_szDigits = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) text += cv_szDigits[(number >> shift) & 0xFU];
}

}  // namespace

// Time-outs are keyed by the address of their timer, which allows one per timer. Walks therefore
// follow address order, not the order of timer ids or of expiry.
struct ZelResource::TimeoutKeyOps {
  using Elem = Timeout *;
  using Key = const Timer *;
  static Key getKey(const Elem &elem) { return elem->getTimer(); }
  static int compare(const Key &key, const Elem &elem) { return compareAddresses(key, getKey(elem)); }
};

class ZelResource::CollOfTimeouts : public ZelGlobClassPool<ZelPart::Structure, CollOfTimeouts, 512>::Element,
                                    public ZelGlobPoolPtrKeySet<TimeoutKeyOps, ZelPart::Structure, 256, 128, 8, 4> {};
// A new resource has no id until addedToHNS sets one, so the destructor has to cope with a null
// id.
ZelResource::ZelResource(ZelConfig::Source *source) : ZelConfigFor<ZelPart::Structure>::Object(source) {
  ++cv_uNumOfResources;
}

// The order matters. The deletion event goes first, while id, relationships and variables are
// still there. Dependencies and trigger links are broken before cleanupVariables, so its resets to
// 0 do not reach them. The removals from evaluation follow the clean-ups, so that anything queued
// by those is withdrawn too and no queue keeps a pointer to the dead resource.
ZelResource::~ZelResource() {
  ZelStructure &structure = *ZelStructure::current;
  if (!iv_strId.isNull()) generateDeletionEvent();
  iv_varDeps.breakAll(this);
  structure.removeFromBinding(this);
  if (structure.getUnboundDynamicBinderRelsSource() != nullptr) unbindRels();
  cleanupRequests();
  cleanupVotes();
  cleanupTimeouts();
  cleanupTriggerLinks();
  cleanupAgentLinks();
  cleanupRelationships();
  cleanupVariables();
  structure.getRelConTrigger().removeFromEvaluation(this);
  structure.getRelDepTrigger().removeFromEvaluation(this);
  structure.removeFromEvaluation(this);
  if (!iv_strId.isNull()) {
    // removedFromHNS sets iv_strId to null, so this copy keeps the id alive for the history
    // record.
    const ZelImmStr id = iv_strId;
    structure.removeResourceFromHNS(id.getText());
    structure.recordHistory(id.getHandle(), ZelLogic::History::ResourceDeleted::cv_hMessage);
  }
  --cv_uNumOfResources;
}

// The null writer means that dependents hear of these resets but the history does not. A variable
// that is not set is passed over without notification.
void ZelResource::setDefaultConfigState() {
  for (ZelImmStr::Handle *name :
       {ZelLogic::AttributeDescription::cv_hVariableId, ZelLogic::AttributeCategory::cv_hVariableId,
        ZelLogic::AttributeSubType::cv_hVariableId, ZelLogic::ExternalStartFlag::cv_hVariableId,
        ZelLogic::ExternalStopFlag::cv_hVariableId})
    resetVariable(name, nullptr);
}

ZelResource::Factory *ZelResource::getResourceFactory() const {
  // The cast is unchecked: a class derived from ZelResource must return a ZelResource::Factory
  // from getConfigObjectFactory.
  return static_cast<Factory *>(getConfigObjectFactory());
}

int ZelResource::rename(const char *newId) { return ZelStructure::current->renameResource(this, newId); }

int ZelResource::rename(ZelImmStr::Handle *newId) { return rename(ZelImmStr::getText(newId).c_str()); }

// Variables.

std::uint32_t ZelResource::getVariable(const char *name, const ZelImmStr **text) const {
  // A name that was never interned names no variable; looking it up leaves no trace.
  ZelImmStr::Handle *handle = ZelVariable::locateHandle(name);
  if (handle == nullptr) {
    if (text != nullptr) *text = nullptr;
    return 0;
  }
  return getVariable(handle, text);
}

// The characters belong to the variable's text, so the pointer should not be kept across a change
// of the variable.
const char *ZelResource::getVarStr(const char *name) const {
  const ZelImmStr *text = nullptr;
  getVariable(name, &text);
  return text != nullptr ? text->getText().c_str() : nullptr;
}

void ZelResource::changeVariable(Variable *variable, ZelImmStr::Handle *name, std::uint32_t number,
                                 ZelImmStr::Handle *text, Writer *writer) {
  // Number 0 without text is the same as no variable, so such a write removes it. Callers must
  // have ruled out through holdsValue that the variable is already absent, because dropVariable
  // dereferences the pointer.
  if (number == 0 && text == nullptr) {
    dropVariable(variable, writer);
    return;
  }
  if (variable != nullptr) {
    variable->setText(text);
    // While the variable is a member its number is set through the collection; dropVariable sets
    // it directly, but only after taking the variable out.
    iv_pCollOfVariables->setNumber(variable, number);
  } else {
    if (iv_pCollOfVariables == nullptr) iv_pCollOfVariables = new CollOfVariables;
    variable = new Variable(name, number, text);
    iv_pCollOfVariables->add(variable);
  }
  if (writer != writerSilent()) variableChanged(variable, writer);
}

void ZelResource::setVariable(ZelImmStr::Handle *name, std::uint32_t number, const char *text, Writer *writer) {
  // Writing the value a variable already holds changes nothing; telling that from the
  // texts spares interning the new one.
  Variable *variable = locateVariable(name);
  if (variable != nullptr && variable->getNumber() == number && holdsText(*variable, text)) return;
  const ZelImmStr interned(text, ZelStructure::current->dictionary());
  // Catches the unchanged values that holdsText cannot confirm, such as an equal number with no
  // text on either side.
  if (!holdsValue(variable, number, interned.getHandle()))
    changeVariable(variable, name, number, interned.getHandle(), writer);
}

void ZelResource::setVar(const char *name, long number, const char *text) {
  ZelImmStr handle(name, ZelStructure::current->dictionary());
  // The number is reduced to 32 bits: -1 is stored as 0xFFFFFFFF.
  setVariable(handle.getHandle(), static_cast<std::uint32_t>(number), text, nullptr);
}

void ZelResource::resetVariable(ZelImmStr::Handle *name, Writer *writer) {
  if (Variable *variable = locateVariable(name)) dropVariable(variable, writer);
}

// The variable leaves the collection before anyone is told, so a listener that looks it up by name
// no longer finds it, and one that sets it again creates a new variable. The object itself lives
// until the notification is over, because the change descriptor uses its handle.
void ZelResource::dropVariable(Variable *variable, Writer *writer) {
  iv_pCollOfVariables->remove(variable);
  variable->setNumber(0);
  variable->setText(static_cast<ZelImmStr::Handle *>(nullptr));
  if (writer != writerSilent()) variableChanged(variable, writer);
  delete variable;
  // Tested again because a listener may have dropped the last variable, and the collection with
  // it, during variableChanged.
  if (iv_pCollOfVariables != nullptr && iv_pCollOfVariables->isEmpty()) {
    delete iv_pCollOfVariables;
    iv_pCollOfVariables = nullptr;
  }
}

void ZelResource::copyVariable(ZelImmStr::Handle *from, ZelImmStr::Handle *to) {
  // Without a collection the target cannot exist either, so there is nothing to reset.
  if (iv_pCollOfVariables == nullptr) return;
  const Variable *source = locateVariable(from);
  if (source == nullptr) {
    resetVariable(to, nullptr);
    return;
  }
  // The source keeps its text handle alive until the target has taken a use of it.
  setVariable(to, source->getNumber(), source->getText().getHandle(), nullptr);
}

void ZelResource::copyVariable(const char *from, const char *to) {
  ZelImmStr target(to, ZelStructure::current->dictionary());
  ZelImmStr::Handle *source = ZelVariable::locateHandle(from);
  // A source name that was never interned names no variable, so the copy amounts to a reset of the
  // target.
  if (source == nullptr)
    resetVariable(target.getHandle(), nullptr);
  else
    copyVariable(source, target.getHandle());
}

// Returns 0 when the callback stopped the walk by returning 0, and 1 otherwise, also for a
// resource without variables. The callback gets a null text for a variable that has none.
int ZelResource::forEachVariable(VariableCallback callback, void *data) const {
  if (iv_pCollOfVariables == nullptr) return 1;
  for (const Variable *variable : iv_pCollOfVariables->ordered()) {
    const char *text = variable->hasText() ? variable->getText().getText().c_str() : nullptr;
    if (callback(variable->getId().getText().c_str(), variable->getNumber(), text, data) == 0) return 0;
  }
  return 1;
}

void ZelResource::dumpVariables(std::ostream &os) const {
  os << "-- BEGIN of VARIABLES\n";
  if (iv_pCollOfVariables == nullptr) {
    os << "   !!! POOL IS EMPTY !!!\n";
  } else {
    for (const Variable *variable : iv_pCollOfVariables->ordered()) {
      os << variable->getId().getText().c_str() << " T= " << variable->getNumber();
      if (variable->hasText()) os << " (" << variable->getText().getText().c_str() << ")";
      os << "\n";
    }
  }
  os << "-- END of VARIABLES\n";
}

// Must not be called with writerSilent: that marker is no real object and would be dereferenced
// below. The callers filter it out, and writerRecordHistory is turned into a flag and a null
// writer here, before the first use of the pointer.
void ZelResource::variableChanged(Variable *variable, Writer *writer) {
  const bool record = writer == writerRecordHistory();
  if (record) writer = nullptr;
  ZelVariable::ChangeDescriptor descriptor{variable->getHandle(), this};
  ZelStructure::current->getRelConTrigger().variableChanged(&descriptor);
  // By position, and the collection asked again at every step: a link may come or go
  // during the walk (the collection too, with its last link).
  for (std::size_t n = 0; n < iv_triggerLinks.size(); ++n)
    if (Trigger *trigger = iv_triggerLinks.at(n).trigger) trigger->variableChanged(&descriptor);
  if (auto *deps = iv_varDeps.locate(variable->getHandle())) {
    decltype(iv_varDeps)::Cursor cursor(deps);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) cursor.element()->variableChanged(&descriptor);
  }
  // When the writer is a relationship condition, the relationship it belongs to is told as well,
  // provided this resource still has it in that direction.
  if (writer != nullptr && writer->isRelationshipCondition()) {
    auto *condition = static_cast<ZelRelationship::Condition *>(writer);
    if (ZelRelationship *relationship = locateRelationship(condition->getDirection(), condition->getRelationshipId()))
      relationship->supportingConditionChanged(condition->getDependency());
  }
  if (writer == nullptr) {
    if (record) recordVariableHistory(variable->getHandle());
  } else if (writer->getStateModel() == Writer::numericCorrelation) {
    // For a numeric correlation, message 2 serves just as a switch: if it exists, the usual
    // variable record is written, not the message itself.
    if (writer->getHistoryMsg(2) != nullptr) recordVariableHistory(variable->getHandle());
  } else {
    runCorrelationActions(writer, variable->getNumber());
  }
}

// Queues the action for the new state, or cancels a waiting one. A number equal to the state model
// selects action 0, another number action 1. If the opposite action is still waiting, it is
// withdrawn and nothing is queued, since the two changes cancel out. Example: action 1 is pending
// and the number becomes the state model; action 1 is removed and action 0 does not run.
void ZelResource::runCorrelationActions(Writer *correlation, std::uint32_t number) {
  const std::uint32_t stateModel = correlation->getStateModel();
  auto pending = [this](ZelTrigger::Action *action) {
    return action != nullptr && static_cast<ZelGlobalProcedure *>(action)->removeFromEvaluation(this, 0);
  };
  // In the three-state model 0 is the neutral state: both waiting actions are withdrawn and
  // neither is queued.
  if (number == 0 && stateModel == Writer::threeStateCorrelation) {
    pending(correlation->getAction(1));
    pending(correlation->getAction(0));
  } else {
    const int opposite = number == stateModel ? 1 : 0;
    if (!pending(correlation->getAction(opposite)))
      if (ZelTrigger::Action *action = correlation->getAction(1 - opposite))
        static_cast<ZelGlobalProcedure *>(action)->addForEvaluation(this);
  }
  if (ZelImmStr::Handle *message = correlation->getHistoryMsg(number))
    ZelStructure::current->recordHistory(iv_strId.getHandle(), message);
}

// The value is read again by name, so the record shows what the variable holds now, after the
// listeners have run.
void ZelResource::recordVariableHistory(ZelImmStr::Handle *name) {
  const ZelImmStr text = formatVariableHistory("ZELL6181I Variable ", name);
  ZelStructure::current->recordHistory(iv_strId.getHandle(), text.getHandle());
}

ZelImmStr ZelResource::formatVariableHistory(const char *prefix, ZelImmStr::Handle *name) const {
  const ZelImmStr *text = nullptr;
  const std::uint32_t number = getVariable(name, &text);
  return formatVariableHistory(prefix, name, number, text);
}

// A message mapped to the number wins, and the prefix is then ignored. Otherwise the text is
// built: prefix "ZELL6181I Variable ", name "Status", number 26 and no text give "ZELL6181I
// Variable Status set to 0000001A; NO_TEXT". With a null prefix the result is just "0000001A".
ZelImmStr ZelResource::formatVariableHistory(const char *prefix, ZelImmStr::Handle *name, std::uint32_t number,
                                             const ZelImmStr *text) const {
  ZelStructure &structure = *ZelStructure::current;
  const char *valueText = text != nullptr && !text->isNull() ? text->getText().c_str() : cv_szNoText;
  if (const ZelVariable::HistoryMap *map = structure.locateVariableHistoryMap(name)) {
    bool insertText = false;
    if (ZelImmStr::Handle *message = map->locateMessage(number, &insertText)) {
      if (!insertText) return ZelImmStr(message);
      // The marker is replaced in a copy, so the mapped message stays usable for the next value.
      IString filled = ZelImmStr::getText(message);
      filled.change(ZelVariable::HistoryMap::cv_szInsertTextMarker, valueText);
      return ZelImmStr(filled, structure.dictionary());
    }
  }
  std::string formatted;
  if (prefix != nullptr) {
    formatted = prefix;
    formatted += ZelImmStr::getText(name).c_str();
    formatted += " set to ";
  }
  appendHex8(formatted, number);
  if (prefix != nullptr) {
    formatted += "; ";
    formatted += valueText;
  }
  return ZelImmStr(formatted.c_str(), structure.dictionary());
}

// Dependents are told of each reset to 0 without a history record. The variable is taken out
// before the call, so the loop moves on even if a listener changes the collection.
void ZelResource::cleanupVariables() {
  // A change may add or reset variables: the first is taken again each time.
  while (iv_pCollOfVariables != nullptr && !iv_pCollOfVariables->isEmpty()) {
    Variable *variable = iv_pCollOfVariables->first();
    iv_pCollOfVariables->remove(variable);
    variable->setNumber(0);
    variableChanged(variable, nullptr);
    delete variable;
  }
  delete iv_pCollOfVariables;
  iv_pCollOfVariables = nullptr;
}

// Timeouts.

void ZelResource::addTimeout(Timeout *timeout) {
  if (iv_pCollOfTimeouts == nullptr) iv_pCollOfTimeouts = new CollOfTimeouts;
  CollOfTimeouts::Cursor cursor(*iv_pCollOfTimeouts);
  if (iv_pCollOfTimeouts->locateElementWithKey(timeout->getTimer(), cursor)) {
    Timeout *old = cursor.element();
    if (old == timeout) return;
    // Relies on the time-out's destructor calling removeTimeout. That may delete the whole
    // collection and leaves the cursor stale, so the insertion starts over; the second pass no
    // longer finds the timer.
    delete old;
    addTimeout(timeout);
    return;
  }
  iv_pCollOfTimeouts->addAt(timeout, cursor);
}

// Returns 1 if this very time-out was taken out. Another time-out under the same timer is left
// alone and gives 0. The time-out is not deleted here, but the collection is once it is empty.
int ZelResource::removeTimeout(Timeout *timeout) {
  if (iv_pCollOfTimeouts == nullptr) return 0;
  CollOfTimeouts::Cursor cursor(*iv_pCollOfTimeouts);
  if (!iv_pCollOfTimeouts->locateElementWithKey(timeout->getTimer(), cursor) || cursor.element() != timeout)
    return 0;
  iv_pCollOfTimeouts->removeAt(cursor);
  if (iv_pCollOfTimeouts->isEmpty()) {
    delete iv_pCollOfTimeouts;
    iv_pCollOfTimeouts = nullptr;
  }
  return 1;
}

// Ends because each deleted time-out removes itself through removeTimeout, which sets the
// collection pointer to null after the last one.
void ZelResource::cleanupTimeouts() {
  while (iv_pCollOfTimeouts != nullptr) {
    CollOfTimeouts::Cursor cursor(*iv_pCollOfTimeouts);
    cursor.setToFirst();
    delete cursor.element();
  }
}

// Trigger links.

ZelResource::TriggerLinks *ZelResource::locateTriggerLinks(ZelImmStr::Handle *triggerId) const {
  return iv_triggerLinks.locate(triggerId);
}

ZelResource::TriggerLinks &ZelResource::locateOrAddTriggerLinks(Trigger *trigger, ZelImmStr::Handle *triggerId) {
  // For an id that already has links the trigger argument is not used; the existing entry keeps
  // its own.
  if (TriggerLinks *links = iv_triggerLinks.locate(triggerId)) return *links;
  auto *links = new TriggerLinks(trigger, this, triggerId);
  iv_triggerLinks.add(links);
  return *links;
}

int ZelResource::removeTriggerLinks(TriggerLinks *links) {
  return iv_triggerLinks.remove(links) ? 1 : 0;
}

// variableChanged reads the trigger from the entry in iv_triggerLinks, where it may be null, so a
// trigger that comes or goes has to be brought up to date there.
void ZelResource::retargetTriggerLinks(TriggerLinks *links) { iv_triggerLinks.retarget(links); }

void ZelResource::linkToTrigger(Trigger *trigger, ZelImmStr::Handle *triggerId, ZelConfig::Source *source) {
  locateOrAddTriggerLinks(trigger, triggerId).addLink(source);
}

int ZelResource::unlinkFromTrigger(ZelImmStr::Handle *triggerId, ZelConfig::Source *source) {
  TriggerLinks *links = locateTriggerLinks(triggerId);
  return links != nullptr ? links->removeLink(source) : 0;
}

int ZelResource::unlinkFromTrigger(const char *triggerId, ZelConfig::Source *source) {
  // Only looked up, not interned: an id unknown to the dictionary cannot have links here.
  ZelImmStr::Handle *handle = ZelStructure::current->dictionary().locateHandle(triggerId);
  return handle != nullptr ? unlinkFromTrigger(handle, source) : 0;
}

// Relies on the destructor of the links taking them out through removeTriggerLinks; otherwise the
// loop would not end.
void ZelResource::cleanupTriggerLinks() {
  while (!iv_triggerLinks.isEmpty()) delete iv_triggerLinks.at(0).links;
}

// The visitor must not add or remove time-outs: the cursor stays on the collection, and removing
// the last one deletes that collection.
void ZelResource::forEachTimeout(const std::function<void(const Timeout &)> &visit) const {
  if (iv_pCollOfTimeouts == nullptr) return;
  CollOfTimeouts::Cursor cursor(*iv_pCollOfTimeouts);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) visit(*cursor.element());
}

void ZelResource::forEachTriggerLinks(const std::function<void(TriggerLinks &)> &visit) const {
  for (std::size_t n = 0; n < iv_triggerLinks.size(); ++n) visit(*iv_triggerLinks.at(n).links);
}
