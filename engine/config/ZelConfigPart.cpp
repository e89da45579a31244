/*
 * Reaches a part's sources through the list they share with the part's anchor, and deletes each
 * through its own factory. The anchor is an entry of that list too, so the walk leaves it out.
 */
#include "engine/config/ZelConfigPart.h"

#include "engine/config/ZelConfigApplier.h"
#include "engine/foundation/ZelGlobDictionary.h"

ZelConfigPart::ZelConfigPart(const char *key, Type type, std::unique_ptr<ZelConfigPartReader> reader)
    : ZelConfig::Part(ZelImmStr(key, *ZelGlobDictionary<ZelPart::Admin>::current)),
      iv_type(type),
      iv_pInpMsg(std::move(reader)) {}

ZelConfigPart::~ZelConfigPart() {
  iv_pInpMsg.reset();
  // Must run in the body: iv_anchor, from which the list is reached, is destroyed right after it.
  cleanupConfigSources(nullptr);
}

ZelConfig::Source *ZelConfigPart::firstConfigSource() const { return nextConfigSource(nullptr); }

ZelConfig::Source *ZelConfigPart::nextConfigSource(const ZelConfig::Source *source) const {
  const ZelListFor<ZelConfig::Part, ZelConfig::Source> *sources = iv_anchor.getList();
  ZelConfig::Source *next = source ? source->getListNextElement() : sources->getFirstElement();
  // The anchor is listed once, so one step past it is enough.
  if (next == &iv_anchor) next = next->getListNextElement();
  return next;
}

void ZelConfigPart::cleanupConfigSources(ZelConfigApplier *applier) {
  // Starts again at the first source each time, as a deleted one can't lead to the next.
  while (ZelConfig::Source *source = firstConfigSource()) {
    removeConfigSource(source);
    source->getConfigSourceFactory()->deleteConfigSource(source);
    if (applier && iv_type == Structure) applier->evaluateStructure();
  }
}

void ZelConfigPart::query(ZelDataVector::OutMsg::Table &table) const {
  table.addRow();
  table.setData(colInfoKind, ikPart);
  table.setData(colInfoText, getId());
  for (ZelConfig::Source *source = firstConfigSource(); source; source = nextConfigSource(source))
    table.addBlock(colSourceId, source->getId());
}
