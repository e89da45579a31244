// The harvesting part of roles and orders: an order pending on a proxy link becomes an
// AgentOrder record and a row of the reply's orders table.
#include "engine/model/AgentOrder.h"
#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelResource.h"

namespace {

const char *textOf(ZelImmStr::Handle *handle) { return ZelImmStr::getText(handle); }

// The parameter slot of the current record that is free next, or none when all are taken.
int nextFreeParm() {
  if (gv_pAgentOrder == nullptr) return -1;
  for (unsigned i = 0; i < AgentOrder::cv_uMaxParms; ++i)
    if (gv_pAgentOrder->strParmIds[i].length() == 0) return static_cast<int>(i);
  return -1;
}

// A text cell from an interned text, looked up by its known length; a missing text is the
// empty text, as it reads.
void setText(ZelDataVector::OutMsg::Table *table, ZelDataVector::Word column, ZelImmStr::Handle *handle) {
  if (handle != nullptr)
    table->setData(column, nullptr, handle);
  else
    table->setData(column, "");
}

// Where a parameter's cells stand in a block of the table (-1: the table has no such column).
struct ParameterCells {
  int name = -1;
  int number = -1;
  int text = -1;
};

ParameterCells parameterCells(const ZelDataVector::OutMsg::Table *table) {
  if (table == nullptr) return {};
  return {table->blockIndex(0x2011), table->blockIndex(0x2020), table->blockIndex(0x2031)};
}

// One variable into the next free parameter of the record and into a block of the table.
// The block's cells are written in place; the dictionary sees the name before the text.
void addParameter(ZelDataVector::OutMsg::Table *table, const ParameterCells &at, ZelImmStr::Handle *name,
                  std::uint32_t number, const ZelImmStr *text) {
  const bool hasText = text != nullptr && !text->isNull();
  const int slot = nextFreeParm();
  if (slot >= 0) {
    AgentOrder &record = *gv_pAgentOrder;
    record.keep(record.strParmIds[slot], textOf(name), ZelImmStr::getTextLength(name));
    record.intParms[slot] = number;
    if (hasText)
      record.keep(record.strParms[slot], text->getText(), text->getTextLength());
    else
      record.strParms[slot] = nullptr;
  }
  if (table == nullptr) return;
  ZelDataVector::Word *cells = table->addBlockCells();
  if (cells == nullptr) {
    // No block to write into: the cells go wherever the table takes them.
    setText(table, 0x2011, name);
    if (number != 0) table->setData(0x2020, number);
    if (hasText) table->setData(0x2031, *text);
    return;
  }
  ZelDataVector::OutMsg &writer = table->getOutMsg();
  auto put = [&](int cell, ZelDataVector::Word value) {
    if (cell >= 0) cells[cell] = value;
  };
  put(at.name, name != nullptr ? writer.getDictionaryEntryIndex(name) : writer.getDictionaryEntryIndex(""));
  put(at.number, number);
  if (hasText) put(at.text, writer.getDictionaryEntryIndex(text->getHandle()));
}

}  // namespace

void ZelAgent::Role::harvestOrders(ZelImmStr::Handle *hAgentId, std::uint32_t uOrders,
                                   ZelDataVector::OutMsg::Table *table, ZelResource *resource) {
  if (iv_pCollOfOrders == nullptr) return;
  CollOfOrders::Cursor cursor(*iv_pCollOfOrders);
  for (cursor.setToFirst(); cursor.isValid() && uOrders != 0; cursor.setToNext()) {
    Order *order = cursor.element();
    if ((order->getId() & uOrders) == 0) continue;
    harvestOrder(table, order->getId(), hAgentId, resource->getId().getHandle(), nullptr);
    order->addOrderVariables(table, resource);
    order->resetVariables(resource);
    if (order->isLockable()) resource->lockWinningRequest(order->getLockRequestId().getText());
    uOrders &= ~order->getId();
  }
}

void ZelAgent::Role::harvestOrder(ZelDataVector::OutMsg::Table *table, std::uint32_t uOrderId,
                                  ZelImmStr::Handle *hAgentId, ZelImmStr::Handle *hResourceId,
                                  const ZelVariable *pDisconnectVar) {
  auto *record = new AgentOrder(hResourceId, iv_strId.getHandle(), uOrderId);
  if (gv_pAgentQueue != nullptr) {
    gv_pAgentQueue->enqueueOrder(record);
    gv_pAgentOrder = record;
  } else {
    // No facade takes records: the table alone carries the order.
    delete record;
    gv_pAgentOrder = nullptr;
  }
  if (table != nullptr) {
    table->addRow();
    setText(table, 0x6021, hAgentId);
    setText(table, 0x1011, hResourceId);
    setText(table, 0x6011, iv_strId.getHandle());
    table->setData(0x7010, uOrderId);
  }
  if (pDisconnectVar != nullptr)
    addParameter(table, parameterCells(table), pDisconnectVar->getHandle(), pDisconnectVar->getNumber(),
                 &pDisconnectVar->getText());
}

void ZelAgent::Order::addOrderVariables(ZelDataVector::OutMsg::Table *table, ZelResource *resource) const {
  const ParameterCells cells = parameterCells(table);
  CollOfVariables::Cursor cursor(iv_collOfOrderVariables);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
    const ZelImmStr *text = nullptr;
    const std::uint32_t number = resource->getVariable(cursor.element(), &text);
    addParameter(table, cells, cursor.element(), number, text);
  }
}

void ZelAgent::Order::resetVariables(ZelResource *resource) const {
  CollOfVariables::Cursor cursor(iv_collOfResetVariables);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    resource->resetVariable(cursor.element(), ZelResource::writerSilent());
}
