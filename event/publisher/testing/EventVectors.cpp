/*
 * Declares an event table and a subscriptions table, fills them through OutMsg and returns the
 * externalized bytes. Columns are declared before any row is added. Each row is then opened before
 * its fixed columns are set, and each block before its own columns, since setData names only a
 * column and a value.
 */
#include "event/publisher/testing/EventVectors.h"

#include "engine/language/OutMsg.h"

namespace pub_testing {

using ZelDataVector::OutMsg;
using ZelDataVector::TableDefinition;
using ZelDataVector::Word;

std::vector<unsigned char> eventVector(const std::string &domain, const std::vector<EventRow> &rows,
                                       bool otherByteOrder) {
  OutMsg out(nullptr, nullptr, otherByteOrder, false);
  TableDefinition events;
  events.uTableId = events.uScopeId = 0x80000105;
  events.fixedColumns = {{0x16010, false, {}}, {0x16020, false, {}}};
  events.blockColumns = {0x16040, 0x16051, 0x16060, 0x16071};
  TableDefinition subscriptions;
  subscriptions.uTableId = subscriptions.uScopeId = 0x80000106;
  subscriptions.blockColumns = {0x16081};
  OutMsg::Table *table = out.addTable(events);
  OutMsg::Table *subscribers = out.addTable(subscriptions);
  const Word cluster = out.getDictionaryEntryIndex(domain.c_str());
  for (const EventRow &row : rows) {
    table->addRow();
    table->setData(0x16010, row.family);
    table->setData(0x16020, row.type);
    for (const EventParameter &parameter : row.parameters) {
      table->addBlock();
      table->setData(0x16040, parameter.type);
      // Only type 4 is named by a qualifier; for the other types this column stays unset in the
      // block.
      if (parameter.type == 4) table->setData(0x16051, parameter.qualifier.c_str());
      table->setData(0x16060, static_cast<Word>(parameter.number));
      if (!parameter.text.empty()) table->setData(0x16071, parameter.text.c_str());
    }
  }
  // One subscriber is added in any case, so table 1 has a row even when no event rows are given.
  subscribers->addRow();
  subscribers->addBlock();
  subscribers->setData(0x16081, "subscriber");
  return out.externalizeVector(0, 0, cluster);
}

}  // namespace pub_testing
