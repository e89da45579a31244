#pragma once
// The policy's events as the publisher reads them: every recorded event vector opened with
// the publisher's row reader (the stream and cursor functions; a parameter of kind 4 named
// by its qualifier, any other by its kind in lower-case hexadecimal), and each row then put
// through the publisher's filter for its reasons.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/PubData.h"
#include "event/publisher/PubFilter.h"
#include "event/publisher/PubStatus.h"

namespace bridge_replay {

struct EventRow {
  struct Cell {
    int number = 0;
    std::string text;
  };
  std::map<std::string, Cell> cells;  // by the publisher's attribute name
  bool published = false;             // the filter keeps it
  std::string reasons;                // "[StatusObservedChanged,ResourceOnline]"
  int severity = 0;

  bool has(const std::string &name) const { return cells.count(name) != 0; }
  // The cell's number; -1 when the row has no such cell, as the publisher reads it.
  int number(const std::string &name) const {
    auto found = cells.find(name);
    return found == cells.end() ? -1 : found->second.number;
  }
  std::string text(const std::string &name) const {
    auto found = cells.find(name);
    return found == cells.end() ? std::string() : found->second.text;
  }
  int category() const { return number("cols.EventFamily") * 10 + number("cols.EventType"); }
  std::string resource() const { return text("1"); }
  bool hasReason(const std::string &reason) const {
    const std::string inner = reasons.size() >= 2 ? reasons.substr(1, reasons.size() - 2) : "";
    std::size_t start = 0;
    while (start <= inner.size()) {
      const std::size_t comma = std::min(inner.find(',', start), inner.size());
      if (inner.compare(start, comma - start, reason) == 0) return true;
      start = comma + 1;
    }
    return false;
  }
};

inline void readCells(const PubData::DVS_Table_Row &row, EventRow &into) {
  for (const PubData::DVS_Table_Col &cell : row.cols)
    if (cell.attrIndex >= 0) into.cells[PubData::DVS_ATTR_TABLE[cell.attrIndex]] = {cell.intVal, cell.strVal};
}

// The event rows of the vectors, in order; rows of other tables (the subscribers) are left
// out. A vector the reader refuses gives one row without cells.
inline std::vector<EventRow> eventRows(const std::vector<std::vector<unsigned char>> &vectors) {
  std::vector<EventRow> rows;
  std::unique_ptr<PubData::DVS_Table_Row, void (*)(PubData::DVS_Table_Row *)> row(
      PubData::createDVSTableRow(PubData::DVS_ATTR_TABLE_SIZE), &PubData::deleteDVSTableRow);
  PubFilter filter;
  for (const std::vector<unsigned char> &vector : vectors) {
    PubDVSAccess access;
    if (access.createDVSAccess(vector.data()) != 0) {
      rows.emplace_back();
      continue;
    }
    for (int table = 0; table < access.getNumberTables(); ++table)
      for (int r = 0; r < access.getNumberRows(table); ++r) {
        PubData::resetDVSTableRow(row.get());
        access.getDVSTableRow(row.get(), table, r);
        if (PubData::getDVSTableRowIntVal(row.get(), ATTR_EVENT_FAMILY) < 0) continue;
        EventRow event;
        readCells(*row, event);
        event.published = filter.checkEventAttributes(row.get()) == 0;
        const char *reasons = PubData::getDVSTableRowStrVal(row.get(), ATTR_EVENT_REASON);
        event.reasons = reasons != nullptr ? reasons : "";
        event.severity = PubData::getDVSTableRowIntVal(row.get(), ATTR_EVENT_SEVERITY);
        rows.push_back(std::move(event));
      }
  }
  return rows;
}

// The status rows (family 2) of one resource, by engine name.
inline std::vector<EventRow> statusRowsOf(const std::vector<EventRow> &rows, const std::string &engineName) {
  std::vector<EventRow> of;
  for (const EventRow &row : rows)
    if (row.number("cols.EventFamily") == 2 && row.resource() == engineName) of.push_back(row);
  return of;
}

}  // namespace bridge_replay
