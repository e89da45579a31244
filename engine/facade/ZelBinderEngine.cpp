/*
 * Translates the binder's requests into calls on the structure and its resources, and gives
 * interned texts back as plain character pointers. One engine object serves one binder run and
 * holds the state that beginBinderRelationships() saves for endBinderRelationships().
 */
#include "engine/facade/ZelBinderEngine.h"

#include "engine/binder/BindResources.h"
#include "engine/model/ZelAgentProxy.h"
#include "engine/model/ZelLogic.h"

void ZelBinderEngine::bindResources(ZelStructure &structure) {
  ZelBinderEngine engine(structure);
  zelbind::bindResources(engine);
}

// The id's interned text: the same resource always gives the same pointer.
const char *ZelBinderEngine::resourceId(ZelResource *res) const {
  return ZelImmStr::getText(res->getId().getHandle());
}

long ZelBinderEngine::getVariable(ZelResource *res, const char *variable) const {
  return static_cast<long>(res->getVariable(variable));
}

// A variable without a text and one with a null text both give a null pointer.
const char *ZelBinderEngine::getVariableText(ZelResource *res, const char *variable) const {
  const ZelImmStr *text = nullptr;
  res->getVariable(variable, &text);
  return text != nullptr && !text->isNull() ? static_cast<const char *>(text->getText()) : nullptr;
}

void ZelBinderEngine::setVariable(ZelResource *res, const char *variable, long value, const char *text) {
  res->setVar(variable, value, text);
}

const char *ZelBinderEngine::bindingStatusText(long status) const {
  return ZelImmStr::getText(ZelLogic::BindingStatus::getText(static_cast<std::uint32_t>(status)));
}

void ZelBinderEngine::forEachRelationshipPartner(ZelResource *res, zelbind::RelationshipDirection direction,
                                                 const char *skipped, const PartnerCallback &callback) const {
  // The callback travels as the untyped data pointer and is cast back in the lambda; its const is
  // removed only to fit that parameter. A null `skipped` passes a null handle.
  res->forEachRelationshipPartner2(
      direction == zelbind::FORWARD ? ZelRelationship::FORWARD : ZelRelationship::BACKWARD,
      [](const char *relName, ZelResource *partner, void *data) {
        (*static_cast<const PartnerCallback *>(data))(relName, partner);
        // The answer is the same for every partner, so the callback has no say in the course of
        // the walk.
        return 1;
      },
      const_cast<PartnerCallback *>(&callback), skipped != nullptr ? ZelVariable::locateHandle(skipped) : nullptr);
}

// Must be paired with endBinderRelationships() and not nested: there is one place each for the old
// source and agent, and a second begin would overwrite the saved agent with null.
void ZelBinderEngine::beginBinderRelationships() {
  iv_pPreviousUpdateSource = iv_structure.setUpdateConfigSource(iv_structure.getCurrentDynamicBinderRelsSource());
  iv_pTolvaAgent = g_pTolvaAgent;
  g_pTolvaAgent = nullptr;
  iv_structure.suppressRelationshipEvents();
}

void ZelBinderEngine::endBinderRelationships() {
  g_pTolvaAgent = iv_pTolvaAgent;
  iv_structure.unsuppressRelationshipEvents();
  iv_structure.setUpdateConfigSource(iv_pPreviousUpdateSource);
}

void ZelBinderEngine::addRelationship(ZelResource *from, const char *relName, ZelResource *to) {
  from->addRelationship(relName, to->getId().getHandle(), to);
}
