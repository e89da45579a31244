/*
 * Sends the schema of each served class and reports about its resources through the given send
 * function. served, setReporting and notify only queue a task under the mutex; the reporter's own
 * thread takes the tasks in order with the mutex released, so slow reads and sends do not hold up
 * the callers. served_, held_ and defined_ are used on that thread and need no lock. A class goes
 * out as its schema, then a resync of its resources between two marks, then single reports as
 * notifications come in.
 */
#include "platform/rmf/RMWqtReporter.h"

#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMRcp.h"
#include "platform/rmf/RMResponse.h"
#include "platform/rmf/RMRmcp.h"
#include "platform/wqt/WqtCodec.h"
#include "platform/wqt/WqtHubChannel.h"

namespace dorv_rmf2v {

namespace {

// Serves the persistent, dynamic and class attribute definitions alike, as they share their field
// names. Structured data also lists its elements as name and type pairs.
template <class Defs>
dorv_wqt::WqtAttrSchema schemaOf(const Defs &def, int32_t id, bool dynamic) {
  dorv_wqt::WqtAttrSchema attr{def.pName, def.dataType, {}, id, dynamic};
  if (def.pSdDef) {
    for (uint32_t i = 0; i < def.pSdDef->count; ++i) {
      attr.fields.emplace_back(def.pSdDef->pElements[i].pName, def.pSdDef->pElements[i].dataType);
    }
  }
  return attr;
}

// The server knows attributes by their ids; dynamic ids and class attribute ids are
// numberings of their own.
dorv_wqt::WqtClassSchema schemaOf(const dorv_rmf::RMClassDef &def) {
  dorv_wqt::WqtClassSchema schema;
  schema.name = def.pClassName;
  // An id is the position in the definition's table. With three persistent and two dynamic
  // attributes the ids are 0, 1, 2 and then 0, 1 again, told apart by the dynamic flag.
  for (uint32_t i = 0; i < def.persResAttrCount; ++i) {
    schema.attrs.push_back(schemaOf(def.pPersResAttrs[i], static_cast<int32_t>(i), false));
  }
  for (uint32_t i = 0; i < def.dynResAttrCount; ++i) {
    schema.attrs.push_back(schemaOf(def.pDynResAttrs[i], static_cast<int32_t>(i), true));
  }
  for (uint32_t i = 0; i < def.classActionCount; ++i) {
    schema.actions.push_back({def.pClassActions[i].pName, static_cast<int32_t>(i)});
  }
  for (uint32_t i = 0; i < def.resActionCount; ++i) {
    schema.actions.push_back({def.pResActions[i].pName, static_cast<int32_t>(i)});
  }
  for (uint32_t i = 0; i < def.persClassAttrCount; ++i) {
    schema.classAttrs.push_back(schemaOf(def.pPersClassAttrs[i], static_cast<int32_t>(i), false));
  }
  return schema;
}

// Named attributes of values of one kind; ids out of the class's range are left out.
void appendNamed(const dorv_rmf::RMClassDef &def, bool dynamic, const rm_attribute_value_t *values, uint32_t count,
                 std::vector<dorv_wqt::WqtAttr> &out) {
  const uint32_t range = dynamic ? def.dynResAttrCount : def.persResAttrCount;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t id = values[i].attribute_id;
    // The id indexes the definition table below, so it is checked first: a range of 4 lets 0 to 3
    // through. An entry of type ZV_UNKNOWN is skipped as well.
    if (id < 0 || static_cast<uint32_t>(id) >= range || values[i].data_type == ZV_UNKNOWN) continue;
    const char *name = dynamic ? def.pDynResAttrs[id].pName : def.pPersResAttrs[id].pName;
    // A dynamic value carries -1 instead of its id, which could equal a persistent one; its name
    // identifies it.
    out.push_back({name, dynamic ? -1 : id, dorv_wqt::WqtValue(values[i].data_type, values[i].value)});
  }
}

std::vector<int32_t> allIds(uint32_t count) {
  std::vector<int32_t> ids(count);
  for (uint32_t i = 0; i < count; ++i) ids[i] = static_cast<int32_t>(i);
  return ids;
}

// The values a control point answers to the reporter's own questions.
std::vector<rm_attribute_value_t> valuesOf(RMReplyCollector &collector, RMAttrList &keep) {
  for (const RMAnswer &answer : collector.answers()) {
    for (uint32_t i = 0; i < answer.values.count(); ++i) {
      const rm_attribute_value_t &v = answer.values[i];
      keep.add(v.attribute_id, v.data_type, v.value);
    }
  }
  return {keep.data(), keep.data() + keep.count()};
}

}  // namespace

RMWqtReporter::RMWqtReporter(RMRmcp &rmcp, Sender send) : rmcp_(rmcp), send_(std::move(send)) {
  thread_ = std::thread([this] { run(); });
  rmcp_.setNotificationSink(this);
}

RMWqtReporter::~RMWqtReporter() {
  // Unhooked first, so that the control point stops passing notifications to an object that is
  // going. Tasks still queued are dropped, since run checks stopping_ before it takes one.
  rmcp_.setNotificationSink(nullptr);
  {
    dorv_base::MutexLock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

void RMWqtReporter::served(const std::vector<std::string> &classNames) {
  dorv_base::MutexLock lock(mutex_);
  queue_.push_back(Served{classNames});
  changed_.notify_all();
}

void RMWqtReporter::setReporting(const std::vector<std::string> &classNames, bool on) {
  dorv_base::MutexLock lock(mutex_);
  queue_.push_back(Reporting{classNames, on});
  changed_.notify_all();
}

void RMWqtReporter::notify(const RMNotification &notification) {
  dorv_base::MutexLock lock(mutex_);
  if (stopping_) return;
  queue_.push_back(notification);
  changed_.notify_all();
}

void RMWqtReporter::flush() {
  dorv_base::UniqueMutexLock lock(mutex_);
  // An empty queue is not enough, because a task leaves the queue before it is carried out; busy_
  // covers that time. Called on the reporter's own thread, from the send function for instance,
  // this would wait forever.
  changed_.wait(lock.waitable(), [this]() REQUIRES(mutex_) { return queue_.empty() && !busy_; });
}

void RMWqtReporter::run() {
  dorv_base::UniqueMutexLock lock(mutex_);
  for (;;) {
    changed_.wait(lock.waitable(), [this]() REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the removal from the queue, so flush cannot see an empty queue
    // and an idle thread in between.
    busy_ = true;
    lock.unlock();
    take(task);
    lock.lock();
    busy_ = false;
    // The same condition wakes this thread for new tasks and flush for finished ones.
    changed_.notify_all();
  }
}

void RMWqtReporter::take(const Task &task) {
  if (const auto *s = std::get_if<Served>(&task)) {
    for (const std::string &name : s->classNames) serve(name);
    return;
  }
  if (const auto *r = std::get_if<Reporting>(&task)) {
    for (const std::string &name : r->classNames) {
      if (!r->on) {
        // While a class is held its notifications are dropped, not stored; the resync after
        // switching on sends the current state instead.
        held_.insert(name);
        continue;
      }
      // Only a class that was held and is served is sent again, so switching on twice sends it
      // once. For a class not served yet, lifting the hold is enough: serve does the resync.
      if (held_.erase(name) == 0 || !served_.count(name)) continue;
      if (RMRccp *rccp = rmcp_.getRccp(name.c_str())) resync(*rccp);
    }
    return;
  }
  report(std::get<RMNotification>(task));
}

void RMWqtReporter::serve(const std::string &className) {
  RMRccp *rccp = rmcp_.getRccp(className.c_str());
  // The insertion comes last in the test, so a class without a control point or definition is not
  // marked as served and can be served later. A class served already is not sent twice.
  if (!rccp || !rccp->getClassDef() || !served_.insert(className).second) return;
  send_(dorv_wqt::WQT_SCHEMA, dorv_wqt::encodeWqtSchema(schemaOf(*rccp->getClassDef())));
  // The schema goes out even for a held class; its resources follow when reporting is switched on.
  if (!held_.count(className)) resync(*rccp);
}

void RMWqtReporter::resync(RMRccp &rccp) {
  // The handles are collected first, so values are read and reports sent outside the enumeration.
  std::vector<zv_resource_handle_t> handles;
  rccp.enumerateRcps(
      [](RMRcp *rcp, void *arg) {
        static_cast<std::vector<zv_resource_handle_t> *>(arg)->push_back(*rcp->getResourceHandle());
        return 1;
      },
      &handles);
  mark(dorv_wqt::WqtReportKind::SyncBegin, rccp.getClassName());
  for (const zv_resource_handle_t &handle : handles) {
    RMRcpReservation rcp(rccp.findAndReserveRcp(&handle));
    // A resource that went away since the handles were collected gives no reservation and is
    // skipped.
    if (rcp.get()) reportWhole(rccp, *rcp.get(), true);
  }
  mark(dorv_wqt::WqtReportKind::SyncEnd, rccp.getClassName());
}

void RMWqtReporter::mark(dorv_wqt::WqtReportKind kind, const std::string &className) {
  dorv_wqt::WqtReport report;
  report.kind = kind;
  report.className = className;
  send_(dorv_wqt::WQT_REPORT, dorv_wqt::encodeWqtReport(report));
}

// Reads a resource's values and reports them in one message. With anew set, as in a resync, the
// report is Defined with all values even if the resource was reported before. Otherwise a first
// report is Defined, and a later one is Changed with persistent values only.
void RMWqtReporter::reportWhole(RMRccp &rccp, RMRcp &rcp, bool anew) {
  const dorv_rmf::RMClassDef &def = *rccp.getClassDef();
  auto request = std::make_shared<RMRequest>();
  request->className = def.pClassName;
  const std::vector<int32_t> pers = allIds(def.persResAttrCount), dyn = allIds(def.dynResAttrCount);

  // Persistent values from the row; monitoring on answers the dynamic values.
  auto persistent = std::make_shared<RMReplyCollector>();
  rcp.getAttributeValues(std::make_shared<RMAttributeValueResponse>(request, persistent, nullptr).get(), pers.data(),
                         static_cast<uint32_t>(pers.size()));
  // The answer to this call goes to a collector that nobody reads: the values came from the call
  // above, and this one turns on the notification of later changes.
  rcp.enablePersResourceAttrsNotification(
      std::make_shared<RMAttributeValueResponse>(request, std::make_shared<RMReplyCollector>(), nullptr).get(),
      pers.data(), static_cast<uint32_t>(pers.size()));
  auto dynamic = std::make_shared<RMReplyCollector>();
  rcp.startMonitoringResourceAttrs(std::make_shared<RMAttributeValueResponse>(request, dynamic, nullptr).get(),
                                   dyn.data(), static_cast<uint32_t>(dyn.size()));

  dorv_wqt::WqtReport report;
  report.handle = *rcp.getResourceHandle();
  // A resource reported already is reported again with its row, which was committed or
  // changed; its dynamic values reach the server as its control point reports them, so a
  // change such as ConfigChanged is never reported twice.
  const bool again = !anew && defined_.count(RMKeyOf(report.handle)) != 0;
  report.kind = again ? dorv_wqt::WqtReportKind::Changed : dorv_wqt::WqtReportKind::Defined;
  report.className = def.pClassName;
  RMAttrList persKept, dynKept;
  const std::vector<rm_attribute_value_t> persValues = valuesOf(*persistent, persKept);
  // A control point made for a row that is not committed yet has no values to read: the
  // resource is reported once its row is committed, so that its first report (and the
  // events of registrations that it joins) carries its values.
  if (!again && !anew && persValues.empty() && def.persResAttrCount > 0) return;
  const std::vector<rm_attribute_value_t> dynValues = valuesOf(*dynamic, dynKept);
  appendNamed(def, false, persValues.data(), static_cast<uint32_t>(persValues.size()), report.attrs);
  if (!again) appendNamed(def, true, dynValues.data(), static_cast<uint32_t>(dynValues.size()), report.attrs);
  // Recorded only past the early return above, so a resource without committed values stays
  // unknown here and its attribute notifications are ignored until its first report.
  defined_.insert(RMKeyOf(report.handle));
  send_(dorv_wqt::WQT_REPORT, dorv_wqt::encodeWqtReport(report));
}

void RMWqtReporter::report(const RMNotification &n) {
  // Reported with its class once served, or once its reports are sent again.
  if (!served_.count(n.className) || held_.count(n.className)) return;
  RMRccp *rccp = rmcp_.getRccp(n.className.c_str());
  if (!rccp || !rccp->getClassDef()) return;
  dorv_wqt::WqtReport report;
  report.className = n.className;
  switch (n.kind) {
    case RMNotificationKind::ResourcesDefined:
      for (const zv_resource_handle_t &handle : n.handles) {
        // The notification was queued earlier, so the resource may be gone by now; then there is
        // nothing to report.
        RMRcpReservation rcp(rccp->findAndReserveRcp(&handle));
        if (rcp.get()) reportWhole(*rccp, *rcp.get());
      }
      return;
    case RMNotificationKind::ClassResynced:
      return resync(*rccp);
    case RMNotificationKind::ResourcesUndefined:
      report.kind = dorv_wqt::WqtReportKind::Undefined;
      for (const zv_resource_handle_t &handle : n.handles) {
        // Only a resource that was reported is withdrawn, and erasing its key makes a repeated
        // notice send nothing.
        if (!defined_.erase(RMKeyOf(handle))) continue;
        report.handle = handle;
        send_(dorv_wqt::WQT_REPORT, dorv_wqt::encodeWqtReport(report));
      }
      return;
    case RMNotificationKind::PersistentResourceAttrs:
    case RMNotificationKind::DynamicResourceAttrs:
      // Attribute notifications are taken to concern their first handle. One for a resource not
      // reported yet is dropped, since its first report reads the values itself.
      if (n.handles.empty() || !defined_.count(RMKeyOf(n.handles.front()))) return;
      report.kind = dorv_wqt::WqtReportKind::Changed;
      report.handle = n.handles.front();
      appendNamed(*rccp->getClassDef(), n.kind == RMNotificationKind::DynamicResourceAttrs, n.values.data(),
                  n.values.count(), report.attrs);
      // When appendNamed left out all the values, no empty report is sent.
      if (!report.attrs.empty()) send_(dorv_wqt::WQT_REPORT, dorv_wqt::encodeWqtReport(report));
      return;
    default:
      return;  // class attributes and critical states are not WQT resource events
  }
}

}  // namespace dorv_rmf2v
