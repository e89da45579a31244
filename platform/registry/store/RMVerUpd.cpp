/*
 * Carries registry changes through collecting, encoding, applying and committing. Collected
 * changes wait in pending_, separate from the update that applyUpdates plans into applied_; commit
 * and abort leave pending_ alone. Planning compares a decoded buffer with the stored rows and
 * yields Effects, which go to the observer in every phase and, for a delta, are also what the
 * commit writes. A whole configuration is written from its own buffer instead. An apply must come
 * before a commit, and a second apply is refused until the first is committed or aborted. Where
 * both locks are taken, mutex_ comes before the store's mutex.
 */
#include "platform/registry/store/RMVerUpd.h"

#include <algorithm>
#include <map>

#include "platform/registry/store/RMCreateTable.h"
#include "platform/registry/store/RegistryError.h"
#include "platform/registry/store/ValueCodec.h"
#include "platform/registry/store/internal/StoredTable.h"

namespace dorv_rmf2v {

using dorv_registry::Cell;
using dorv_registry::Change;
using dorv_registry::ChangeBuffer;
using dorv_registry::ChangeOp;
using dorv_registry::Field;
using dorv_registry::OwnedValue;
using dorv_registry::RegistryError;
using dorv_rmf::StoredTable;

namespace {
constexpr const char *CLASS_KEY = "Variety";
constexpr const char *RESOURCE_KEY = "ResourceHandle";
}  // namespace

// The definition is borrowed and must outlive the updater. Effects keep pointers to these entries,
// so classes_ must not grow once the constructor is done.
struct RMVerUpd::ClassTables {
  uint32_t number;
  const dorv_rmf::RMClassDef *def;
  StoredTable *class_table;     // null for a class without persistent class attributes
  StoredTable *resource_table;  // null for a class without persistent resource attributes
};

// One planned row change. For a changed row of a whole configuration, fields holds just the
// differing columns; for a delta, it holds what the change carried.
struct RMVerUpd::Effect {
  enum class Kind { Added, Changed, Deleted, ClassChanged };
  Kind kind;
  const ClassTables *tables;
  std::string key;  // lookup key of the row
  Cell handle;      // the row's handle
  std::vector<Field> fields;
};

// The update between apply and commit. whole is kept beside effects because those lack unchanged
// rows and columns, which a rewrite after delete_all_rows needs.
struct RMVerUpd::Applied {
  uint64_t version = 0;
  std::vector<Effect> effects;  // what changes against this node's rows, for the observer
  std::optional<ChangeBuffer> whole;  // a whole configuration: written as it is, in its order
};

RMVerUpd::RMVerUpd(const RMVerUpdObject *objects, uint32_t count, RMVerUpdHost *host, const char *clusterName)
    : host_(host), tree_(host ? host->getTree() : nullptr) {
  if (!tree_) throw RegistryError("a versioned updater needs a registry tree");
  // The scope is the name the version is stored under: cluster "c1" with classes A and B gives
  // "c1:A,B". Giving the same classes in another order makes another scope.
  scope_ = std::string(clusterName ? clusterName : "") + ":";
  try {
    for (uint32_t i = 0; i < count; ++i) {
      const RMVerUpdObject &o = objects[i];
      if (o.objectType != RM_VERUPD_CLASS || !o.pClassDef || !o.pClassDef->pClassName)
        throw RegistryError("versioned updater object " + std::to_string(i) + " is not a class definition");
      for (const ClassTables &c : classes_)
        if (c.number == o.classNumber) throw RegistryError("class number " + std::to_string(o.classNumber) + " is given twice");
      const dorv_rmf::RMClassDef &d = *o.pClassDef;
      ClassTables tables{o.classNumber, &d, nullptr, nullptr};
      // Entered with null tables before either is opened, so that if the second open throws, the
      // catch block finds the first table in classes_ and closes it.
      classes_.push_back(tables);
      if (d.persClassAttrCount > 0)
        classes_.back().class_table = tree_->openTable(dorv_rmf::RMClassTablePath(d.pClassName), dorv_registry::TableKind::Class,
                                                       d.pPersClassAttrs, d.persClassAttrCount, CLASS_KEY, true);
      if (d.persResAttrCount > 0)
        classes_.back().resource_table =
            tree_->openTable(dorv_rmf::RMResourceTablePath(d.pClassName), dorv_registry::TableKind::Resource,
                             d.pPersResAttrs, d.persResAttrCount, RESOURCE_KEY, true);
      scope_ += (i ? "," : "") + std::string(d.pClassName);
    }
    committed_ = tree_->store().committed_version(scope_);
  } catch (...) {
    closeTables();
    throw;
  }
}

RMVerUpd::~RMVerUpd() { closeTables(); }

void RMVerUpd::closeTables() {
  for (ClassTables &c : classes_) {
    tree_->closeTable(c.class_table);
    tree_->closeTable(c.resource_table);
    c.class_table = c.resource_table = nullptr;
  }
}

RMVerUpd::ClassTables &RMVerUpd::tablesOf(uint32_t classNumber) {
  for (ClassTables &c : classes_)
    if (c.number == classNumber) return c;
  throw RegistryError("class number " + std::to_string(classNumber) + " is not kept by this versioned updater");
}

namespace {

StoredTable &table_or_fail(StoredTable *table, const dorv_rmf::RMClassDef &def, const char *what) {
  if (!table) throw RegistryError(std::string("class \"") + def.pClassName + "\" has no " + what);
  return *table;
}

Cell handle_cell(const zv_resource_handle_t *handle) {
  if (!handle) throw RegistryError("a resource change needs a resource handle");
  zv_value_t v = dorv_registry::NO_VALUE;
  v.handle = const_cast<zv_resource_handle_t *>(handle);
  return dorv_registry::to_cell(ZV_RSRC_HANDLE_PTR, v);
}

std::vector<Field> to_fields(const StoredTable::ColumnCells &cells, const StoredTable &table) {
  std::vector<Field> fields;
  // The column index doubles as the field id, and the type travels along so that the applying node
  // can check it against its own column.
  for (const auto &[column, cell] : cells) fields.push_back({column, table.info().columns[column].type, cell});
  return fields;
}

StoredTable::ColumnCells to_column_cells(const std::vector<Field> &fields) {
  StoredTable::ColumnCells cells;
  for (const Field &f : fields) cells.emplace_back(f.id, f.cell);
  return cells;
}

// Frees the values handed to the observer after the call.
class ObserverValues {
 public:
  explicit ObserverValues(const std::vector<Field> &fields) {
    for (const Field &f : fields) {
      OwnedValue v(f.type, dorv_registry::from_cell(f.type, f.cell));
      // release hands the value over to values_, so the destructor frees it and v does not.
      values_.push_back({f.id, f.type, v.release()});
    }
  }
  ~ObserverValues() { cu_free_attribute_values_1(values_.data(), static_cast<uint32_t>(values_.size())); }
  const rm_attribute_value_t *data() const { return values_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(values_.size()); }

 private:
  std::vector<rm_attribute_value_t> values_;
};

}  // namespace

void RMVerUpd::collect(Change change, const StoredTable &table, const rm_attribute_value_t *values, uint32_t count,
                       const zv_structured_data_t *pSd) {
  if (pSd) throw RegistryError("structured data cannot go with a registry change");
  change.fields = to_fields(table.to_cells(values, count), table);
  // insert_row receives only the fields, so a new row has to carry its handle in the key column. A
  // missing one is added from change.key; a given one must produce the same key.
  if (change.op == ChangeOp::AddResource) {
    const int key = table.info().key_column;
    const auto given = std::find_if(change.fields.begin(), change.fields.end(), [&](const Field &f) { return f.id == key; });
    if (given == change.fields.end()) {
      change.fields.insert(change.fields.begin(), {key, ZV_RSRC_HANDLE_PTR, change.key});
    } else if (table.key_of(given->cell) != table.key_of(change.key)) {
      throw RegistryError("the new row's \"" + table.info().columns[key].name + "\" is not its handle");
    }
  }
  // Locked just for the append: the conversion uses the arguments and tables fixed since
  // construction. The order of appends is the order in which planDelta replays the changes.
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(change));
}

// An unknown class number, a null handle or a class without a resource table throws before
// anything is queued. Whether the row already exists is left to the apply.
void RMVerUpd::addResource(uint32_t classNumber, const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                           uint32_t count, const zv_structured_data_t *pSd) {
  const ClassTables &c = tablesOf(classNumber);
  collect({ChangeOp::AddResource, classNumber, handle_cell(handle), {}},
          table_or_fail(c.resource_table, *c.def, "resource table"), values, count, pSd);
}

void RMVerUpd::chgResource(uint32_t classNumber, const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                           uint32_t count, const zv_structured_data_t *pSd) {
  const ClassTables &c = tablesOf(classNumber);
  collect({ChangeOp::ChangeResource, classNumber, handle_cell(handle), {}},
          table_or_fail(c.resource_table, *c.def, "resource table"), values, count, pSd);
}

void RMVerUpd::delResource(uint32_t classNumber, const zv_resource_handle_t *handle, const zv_structured_data_t *pSd) {
  const ClassTables &c = tablesOf(classNumber);
  collect({ChangeOp::DeleteResource, classNumber, handle_cell(handle), {}},
          table_or_fail(c.resource_table, *c.def, "resource table"), nullptr, 0, pSd);
}

void RMVerUpd::chgClass(uint32_t classNumber, const rm_attribute_value_t *values, uint32_t count,
                        const zv_structured_data_t *pSd) {
  const ClassTables &c = tablesOf(classNumber);
  collect({ChangeOp::ChangeClass, classNumber, Cell{}, {}}, table_or_fail(c.class_table, *c.def, "class table"), values,
          count, pSd);
}

std::string RMVerUpd::getUpdates() {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return {};
  ChangeBuffer buffer;
  buffer.kind = ChangeBuffer::Kind::Delta;
  // With 7 committed and 9 applied the buffer gets 10; with 7 committed and nothing applied it
  // gets 8.
  buffer.version = std::max(committed_, applied_ ? applied_->version : 0) + 1;
  buffer.changes = pending_;
  return dorv_registry::encode(buffer);
}

void RMVerUpd::clearUpdates() {
  std::lock_guard lock(mutex_);
  pending_.clear();
}

bool RMVerUpd::hasUpdates() {
  std::lock_guard lock(mutex_);
  return !pending_.empty();
}

std::string RMVerUpd::bldChanges() {
  std::lock_guard lock(mutex_);
  // Held across all the tables, so that rows read from different classes belong to one state of
  // the store.
  std::lock_guard store_lock(tree_->store().mutex());
  ChangeBuffer buffer;
  buffer.kind = ChangeBuffer::Kind::Whole;
  buffer.version = committed_;
  auto all_fields = [](const StoredTable &table, const std::vector<Cell> &cells) {
    std::vector<Field> fields;
    for (size_t i = 0; i < cells.size(); ++i)
      fields.push_back({static_cast<int32_t>(i), table.info().columns[i].type, cells[i]});
    return fields;
  };
  for (const ClassTables &c : classes_) {
    // Listed even when the class has no rows; planWhole then plans the deletion of the receiver's
    // rows, which it could not do from the changes alone.
    buffer.classes.push_back(c.number);
    if (c.class_table) {
      if (const auto row = c.class_table->row_by_key(""))
        buffer.changes.push_back({ChangeOp::ChangeClass, c.number, Cell{}, all_fields(*c.class_table, *row)});
    }
    if (c.resource_table) {
      for (auto &[key, cells] : c.resource_table->all_rows())
        buffer.changes.push_back({ChangeOp::AddResource, c.number, cells[c.resource_table->info().key_column],
                                  all_fields(*c.resource_table, cells)});
    }
  }
  return dorv_registry::encode(buffer);
}

void RMVerUpd::checkFields(const Change &change, const StoredTable &table) {
  const auto &columns = table.info().columns;
  for (const Field &f : change.fields) {
    // The range test comes first because f.id indexes columns; planWhole's later lookup
    // stored[f.id] relies on it too.
    if (f.id < 0 || static_cast<size_t>(f.id) >= columns.size() || columns[f.id].type != f.type)
      throw RegistryError("the update's attribute " + std::to_string(f.id) + " does not fit table \"" +
                          table.info().path + "\"");
    OwnedValue check(f.type, dorv_registry::from_cell(f.type, f.cell));  // refuses damaged values now
  }
  // Class changes carry no handle. For the others, a null handle is refused here because notify
  // dereferences it.
  if (change.op != ChangeOp::ChangeClass) {
    OwnedValue check(ZV_RSRC_HANDLE_PTR, dorv_registry::from_cell(ZV_RSRC_HANDLE_PTR, change.key));
    if (!check.value.handle) throw RegistryError("a resource change of the update has no handle");
  }
}

// Replays the changes in order without writing. exists overrides the stored rows, so a delta that
// adds a row and then changes it passes although the store does not have the row yet.
std::vector<RMVerUpd::Effect> RMVerUpd::planDelta(const ChangeBuffer &buffer) {
  std::vector<Effect> effects;
  std::map<std::pair<uint32_t, std::string>, bool> exists;  // rows as earlier changes left them
  for (const Change &change : buffer.changes) {
    const ClassTables &c = tablesOf(change.class_number);
    if (change.op == ChangeOp::ChangeClass) {
      checkFields(change, table_or_fail(c.class_table, *c.def, "class table"));
      effects.push_back({Effect::Kind::ClassChanged, &c, "", Cell{}, change.fields});
      continue;
    }
    StoredTable &table = table_or_fail(c.resource_table, *c.def, "resource table");
    checkFields(change, table);
    const std::string key = table.key_of(change.key);
    const auto known = exists.find({c.number, key});
    const bool present = known != exists.end() ? known->second : table.row_by_key(key).has_value();
    switch (change.op) {
      case ChangeOp::AddResource:
        effects.push_back({present ? Effect::Kind::Changed : Effect::Kind::Added, &c, key, change.key, change.fields});
        exists[{c.number, key}] = true;
        break;
      case ChangeOp::ChangeResource:
        if (!present) throw RegistryError(std::string("the update changes a resource of \"") + c.def->pClassName + "\" that does not exist");
        effects.push_back({Effect::Kind::Changed, &c, key, change.key, change.fields});
        break;
      default:
        // Deleting an absent row reports nothing, but the key is still marked gone, so a later
        // change of it in the same buffer throws and a later add counts as Added.
        if (present) effects.push_back({Effect::Kind::Deleted, &c, key, change.key, {}});
        exists[{c.number, key}] = false;
    }
  }
  return effects;
}

// Compares the given rows with the stored ones, class by class. With A and B stored and B and C
// given, C is Added, A is Deleted, and B is Changed if a field differs. Classes the buffer does
// not list are left alone.
std::vector<RMVerUpd::Effect> RMVerUpd::planWhole(const ChangeBuffer &buffer) {
  std::vector<Effect> effects;
  // The fields that differ from the stored row: what a row changed by the configuration
  // reports (the others did not change, and must not look changed to the control point).
  auto differing = [](const std::vector<Field> &fields, const std::vector<Cell> &stored) {
    std::vector<Field> changed;
    for (const Field &f : fields)
      if (!(stored[f.id] == f.cell)) changed.push_back(f);
    return changed;
  };
  for (uint32_t number : buffer.classes) {
    const ClassTables &c = tablesOf(number);
    std::map<std::string, const Change *> given;
    for (const Change &change : buffer.changes) {
      if (change.class_number != number) continue;
      if (change.op == ChangeOp::ChangeClass) {
        checkFields(change, table_or_fail(c.class_table, *c.def, "class table"));
        const auto row = c.class_table->row_by_key("");
        std::vector<Field> changed = row ? differing(change.fields, *row) : change.fields;
        if (!changed.empty()) effects.push_back({Effect::Kind::ClassChanged, &c, "", Cell{}, std::move(changed)});
      } else if (change.op == ChangeOp::AddResource) {
        checkFields(change, table_or_fail(c.resource_table, *c.def, "resource table"));
        given[c.resource_table->key_of(change.key)] = &change;
      } else {
        throw RegistryError("a whole configuration holds only class rows and resource rows");
      }
    }
    if (!c.resource_table) continue;
    std::map<std::string, std::vector<Cell>> stored;
    for (auto &[key, cells] : c.resource_table->all_rows()) stored.emplace(key, std::move(cells));
    for (const auto &[key, change] : given) {
      const auto it = stored.find(key);
      if (it == stored.end()) {
        effects.push_back({Effect::Kind::Added, &c, key, change->key, change->fields});
      } else if (std::vector<Field> changed = differing(change->fields, it->second); !changed.empty()) {
        effects.push_back({Effect::Kind::Changed, &c, key, change->key, std::move(changed)});
      }
    }
    for (const auto &[key, cells] : stored)
      if (!given.count(key)) effects.push_back({Effect::Kind::Deleted, &c, key, cells[c.resource_table->info().key_column], {}});
  }
  // Both the loop above and writeWhole go by buffer.classes, so a row of an unlisted class would
  // otherwise be dropped without an error.
  for (const Change &change : buffer.changes)
    if (std::find(buffer.classes.begin(), buffer.classes.end(), change.class_number) == buffer.classes.end())
      throw RegistryError("a whole configuration holds a row of class " + std::to_string(change.class_number) +
                          " that it does not list");
  return effects;
}

void RMVerUpd::applyUpdates(std::string_view bytes) {
  // A failed exchange reloads left, so concurrent calls each take one count and never go below
  // zero: with 2 set, two calls throw and the third goes on.
  for (unsigned left = failApplies_.load(); left > 0;)
    if (failApplies_.compare_exchange_weak(left, left - 1)) throw RegistryError("the apply was made to fail by a test");
  const ChangeBuffer buffer = dorv_registry::decode(bytes);
  std::lock_guard lock(mutex_);
  if (applied_) throw RegistryError("an applied registry update waits for its commit or abort");
  auto applied = std::make_unique<Applied>();
  applied->version = buffer.version;
  {
    // The store lock taken here covers the planning alone and is released before the observer is
    // called.
    std::lock_guard store_lock(tree_->store().mutex());
    applied->effects = buffer.kind == ChangeBuffer::Kind::Delta ? planDelta(buffer) : planWhole(buffer);
  }
  if (buffer.kind == ChangeBuffer::Kind::Whole) applied->whole = buffer;
  applied_ = std::move(applied);
  notify(RMUpdatePhase::Applied, applied_->effects);
}

uint64_t RMVerUpd::commitUpdates() {
  std::lock_guard lock(mutex_);
  if (!applied_) throw RegistryError("no applied registry update to commit");
  tree_->store().in_transaction([&] {
    // writeWhole stores the version itself, because this return skips the call at the end.
    if (applied_->whole) return writeWhole(*applied_->whole);
    for (const Effect &e : applied_->effects) {
      const StoredTable::ColumnCells cells = to_column_cells(e.fields);
      switch (e.kind) {
        case Effect::Kind::Added:
          // The plan was made at apply time. If insert_row returns false, the cells go through
          // change_row, and the next case tries the two in the opposite order.
          if (!e.tables->resource_table->insert_row(cells)) e.tables->resource_table->change_row(e.key, cells);
          break;
        case Effect::Kind::Changed:
          if (!e.tables->resource_table->change_row(e.key, cells)) e.tables->resource_table->insert_row(cells);
          break;
        case Effect::Kind::Deleted: e.tables->resource_table->delete_row(e.key); break;
        case Effect::Kind::ClassChanged: e.tables->class_table->change_row("", cells); break;
      }
    }
    tree_->store().set_committed_version(scope_, applied_->version);
  });
  // Reached only when the transaction did not throw; after a throw applied_ is still set, so the
  // commit can be tried again or the update aborted.
  committed_ = applied_->version;
  // Taken out of applied_ before the observer runs: a call back into the updater, which the
  // recursive mutex allows on this thread, sees no applied update, and the effects live until
  // notify returns.
  const std::unique_ptr<Applied> done = std::move(applied_);
  notify(RMUpdatePhase::Committed, done->effects);
  return committed_;
}

// Replaces the resource rows of each listed class: all are deleted first, then inserted in buffer
// order. It must run inside the transaction of commitUpdates, or a failure midway would leave a
// half-filled table.
void RMVerUpd::writeWhole(const ChangeBuffer &buffer) {
  for (uint32_t number : buffer.classes) {
    const ClassTables &c = tablesOf(number);
    if (c.resource_table) c.resource_table->delete_all_rows();
    for (const Change &change : buffer.changes) {
      if (change.class_number != number) continue;
      // No null check is needed on either table, since planWhole ran table_or_fail for every
      // change during the apply.
      if (change.op == ChangeOp::ChangeClass) {
        c.class_table->change_row("", to_column_cells(change.fields));
      } else {
        c.resource_table->insert_row(to_column_cells(change.fields));
      }
    }
  }
  tree_->store().set_committed_version(scope_, buffer.version);
}

void RMVerUpd::abortUpdates() {
  std::lock_guard lock(mutex_);
  // Aborting with nothing applied is no error, unlike a commit, and the observer hears nothing.
  // Otherwise no rows need undoing, because the apply wrote none.
  if (!applied_) return;
  const std::unique_ptr<Applied> dropped = std::move(applied_);
  notify(RMUpdatePhase::Aborted, dropped->effects);
}

uint64_t RMVerUpd::getAppliedVersion() {
  std::lock_guard lock(mutex_);
  return applied_ ? applied_->version : committed_;
}

uint64_t RMVerUpd::getCommittedVersion() {
  std::lock_guard lock(mutex_);
  return committed_;
}

// Every caller holds mutex_. Effects are reported in plan order, and without an observer nothing
// is decoded.
void RMVerUpd::notify(RMUpdatePhase phase, const std::vector<Effect> &effects) {
  RMApplyObserver *observer = host_->getApplyObserver();
  if (!observer) return;
  for (const Effect &e : effects) {
    // Built anew for each effect and freed at the end of the iteration, so the observer must copy
    // whatever it keeps.
    const ObserverValues values(e.fields);
    const dorv_rmf::RMClassDef &def = *e.tables->def;
    // Handled before the handle is decoded, because a class effect has an empty handle cell.
    if (e.kind == Effect::Kind::ClassChanged) {
      observer->classChanged(phase, e.tables->number, def, values.data(), values.size());
      continue;
    }
    const OwnedValue handle(ZV_RSRC_HANDLE_PTR, dorv_registry::from_cell(ZV_RSRC_HANDLE_PTR, e.handle));
    switch (e.kind) {
      case Effect::Kind::Added:
        observer->resourceAdded(phase, e.tables->number, def, *handle.value.handle, values.data(), values.size());
        break;
      case Effect::Kind::Changed:
        observer->resourceChanged(phase, e.tables->number, def, *handle.value.handle, values.data(), values.size());
        break;
      default: observer->resourceDeleted(phase, e.tables->number, def, *handle.value.handle);
    }
  }
}

}  // namespace dorv_rmf2v
