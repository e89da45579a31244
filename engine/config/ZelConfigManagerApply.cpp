// Applying a configuration that was read: every new part runs, obsolete parts go.
#include "engine/config/ZelConfigApplier.h"
#include "engine/config/ZelConfigManager.h"
#include "engine/config/ZelSchStructureInterpreter.h"

using ZelDataVector::rcInformation;
using ZelDataVector::rcInstructionError;
using ZelDataVector::rcWarning;

// With A and B applied and a set that lists B and C, the read has moved B to the updated list,
// added C there and left A on the current one. The update then runs C, deletes A and swaps the
// lists, so that B and C are the applied parts.
void ZelConfigManager::updateConfig(Context &context) {
  // When only set, level, version or location changed, the read has already swapped the lists, and
  // just the values are left to take over.
  if (!iv_pListOfUpdatedParts->getFirstElement() && !iv_fObsoletePartsFound) {
    if (iv_fNonPartsConfigChange)
      completeConfigUpdate(false);
    else
      context.setRetCode(rcInstructionError, ZelDataVector::rsnNoConfigPartsFoundForUpdate);
    return;
  }
  for (ZelConfigPart *part = iv_pListOfUpdatedParts->getFirstElement(); part; part = part->getListNextElement())
    if (part->isNew()) applyConfigPart(context, *part);
  if (iv_fObsoletePartsFound) deleteObsoleteParts(context);
  // Must follow the deletion, which empties the current list; that empty list then serves the next
  // read.
  swapLists();
  completeConfigUpdate(false);
}

void ZelConfigManager::applyConfigPart(Context &context, ZelConfigPart &part) {
  setCurrentConfigPart(&part);
  context.setRetCode(rcInformation, ZelDataVector::rsnProcessingConfigPart, part.getId().getText());
  ZelConfigPartReader *reader = part.getInpMsg();
  reader->setMasterInpMsg(context.getInpMsg());
  auto *main = static_cast<ZelPCode::Procedure *>(reader->locateProcedure("MAIN"));

  Word partRetCode = 0;
  // Checked again, since the target that existed at the read may be gone by the time of the
  // update.
  const std::string missingTarget = missingTargetOf(part.getType());
  if (!missingTarget.empty()) {
    context.setRetCode(rcInstructionError, ZelDataVector::rsnConfigPartIsNotValid,
                       (std::string(part.getId().getText()) + ": " + missingTarget).c_str());
  } else if (part.getType() == ZelConfigPart::Schedule) {
    ZelSchStructure *schedule = ZelSchStructure::psCurrent;
    ZelSchStructure::ScheduleInterpreter::Context partContext(&schedule->getInterpreter());
    partContext.recordStartTime();
    partContext.setInpMsg(reader);
    // Without a "MAIN" procedure the schedule is still evaluated.
    if (main)
      partContext.runProcedure(*main);
    else
      schedule->evaluate();
    partRetCode = partContext.getRetCode();
  } else {
    partRetCode = iv_pStructureApplier->applyStructurePart(*reader, main);
  }
  // What went wrong inside the part reaches the work item as a warning.
  if (partRetCode > context.getRetCode()) context.setRetCode(Word{rcWarning}, Word{0});

  setCurrentConfigPart(nullptr);
  // The reader leaves the part and passes to the work item, or is deleted at the end of this
  // method when there is none.
  std::unique_ptr<ZelConfigPartReader> applied = part.takeInpMsg();
  applied->setMasterInpMsg(nullptr);
  if (ZelDataVector::InpMsg *workItem = context.getInpMsg()) workItem->addSlaveInpMsg(std::move(applied));
}

void ZelConfigManager::deleteObsoleteParts(Context &context) {
  // Parts that the set lists again were moved away by the read, so whatever is still on this list
  // is obsolete.
  while (ZelConfigPart *part = iv_pListOfCurrentParts->getFirstElement()) {
    removePart(part);
    context.setRetCode(rcInformation, ZelDataVector::rsnDeletingConfigPart, part->getId().getText());
    part->cleanupConfigSources(part->getType() == ZelConfigPart::Structure ? iv_pStructureApplier : nullptr);
    delete part;
  }
}
