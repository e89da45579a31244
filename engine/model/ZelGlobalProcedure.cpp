/*
 * Queues resources on a global procedure and runs it once for each, and holds the parameter lists
 * of event definitions. The first queued resource puts the procedure on the structure's evaluation
 * list, and draining the queue takes it off again. Procedures and events both unregister through
 * ZelStructure::current in their destructors, so the structure must still be there when they are
 * deleted.
 */
#include "engine/model/ZelGlobalProcedure.h"

#include "engine/language/InterpreterContext.h"
#include "engine/model/ZelModelContext.h"
#include "engine/model/ZelResource.h"
#include "engine/model/ZelStructure.h"

ZelGlobalProcedure::~ZelGlobalProcedure() {
  iv_collForEvaluation.removeAll();
  ZelStructure::current->removeFromEvaluation(this);
  ZelStructure::current->removeProcedure(this);
}

void ZelGlobalProcedure::addForEvaluation(ZelResource *resource) {
  if (!iv_collForEvaluation.add(resource)) return;
  // The count is 1 only when the set was empty before, so queuing three resources lists the
  // procedure once.
  if (iv_collForEvaluation.numberOfElements() == 1) ZelStructure::current->addForEvaluation(this);
}

bool ZelGlobalProcedure::removeFromEvaluation(ZelResource *resource, int fNoStructureRemove) {
  if (!iv_collForEvaluation.remove(resource)) return false;
  // A nonzero fNoStructureRemove keeps the procedure on the structure's list even when its set is
  // now empty.
  if (fNoStructureRemove == 0 && iv_collForEvaluation.isEmpty()) ZelStructure::current->removeFromEvaluation(this);
  return true;
}

void ZelGlobalProcedure::evaluate(ZelModelContext *context) {
  while (ZelResource *resource = iv_collForEvaluation.first()) {
    // Taken out before the run, so a run that queues the same resource again leaves a new entry
    // for this loop to find. With a null context the queue is drained and nothing runs.
    iv_collForEvaluation.remove(resource);
    if (context != nullptr) context->runGlobalProcedure(*this, resource);
  }
  ZelStructure::current->removeFromEvaluation(this);
}

void ZelGlobalProcedure::queryUsage(ZelDataVector::OutMsg::Table &table) {
  table.addRow();
  table.setData(0x12011, getId().c_str());
  if (getConfigSource() != nullptr) table.setData(0x11011, getConfigSource()->getId().getText());
  queryOwners(1, table);
  queryOwners(0, table);
}

void ZelGlobalProcedure::queryDump(ZelDataVector::OutMsg::Table &table, ZelDataVector::ReportContext *context) {
  const char *sourceId = getConfigSource() != nullptr ? getConfigSource()->getId().getText().c_str() : nullptr;
  ZelPCode::Procedure::queryDump(table, dynamic_cast<ZelPCode::Interpreter::Context *>(context), sourceId);
}

ZelStructureEvent::ZelStructureEvent(const Key &key)
    : ZelConfigFor<ZelPart::Structure>::Object(ZelStructure::current->getUpdateConfigSource()), iv_key(key) {}

ZelStructureEvent::~ZelStructureEvent() {
  cleanupParams();
  ZelStructure::current->removeEvent(this);
}

void ZelStructureEvent::addParam(std::uint32_t typeId, ZelImmStr::Handle *qualifier) {
  iv_params.add(new Param(typeId, qualifier));
}

void ZelStructureEvent::addParam(std::uint32_t typeId, const char *qualifier) {
  // The local string stays in scope until the Param has built its own ZelImmStr from the handle.
  ZelImmStr interned(qualifier, ZelStructure::current->dictionary());
  addParam(typeId, interned.getHandle());
}

// The loop ends because deleting a Param also unlinks it, which brings up a new last element or
// null.
void ZelStructureEvent::cleanupParams() {
  while (Param *param = iv_params.getLastElement()) delete param;
}

void ZelStructureEvent::query(ZelDataVector::OutMsg::Table &table) const {
  table.addRow();
  table.setData(0x16010, iv_key.iv_uFamily);
  table.setData(0x16020, iv_key.iv_uType);
  for (const Param *param = iv_params.getFirstElement(); param != nullptr; param = param->getListNextElement()) {
    table.addBlock();
    table.setData(0x16040, param->getTypeId());
    table.setData(0x16051, param->getQualifier().getText());
  }
}

void ZelStructureEvent::getConfigObjectId(IString &id) const {
  // Family 3 and type 12 give the id 3:12.
  id = IString(static_cast<unsigned long>(iv_key.iv_uFamily));
  id += ":";
  id += IString(static_cast<unsigned long>(iv_key.iv_uType));
}
