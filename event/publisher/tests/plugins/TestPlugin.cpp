// Publisher plug-ins of the tests, one library per behaviour (TEST_PLUGIN_KIND): each
// reports what it receives to the test program, which exports pub_test_record.
#include <cstring>
#include <string>

#include "event/publisher/PubAgent.h"
#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/PubData.h"
#include "event/publisher/PubError.h"
#include "event/publisher/PubModule.h"
#include "event/publisher/PublisherSupport.h"

// The preprocessor compares TEST_PLUGIN_KIND with these numbers, so two kinds leave out an entry
// point altogether, while the two failing kinds keep theirs and differ in the value returned.
#define PLUGIN_WORKS 1
#define PLUGIN_PUBLISH_FAILS 2
#define PLUGIN_NO_DESTROY 3
#define PLUGIN_NO_PUBLISH 4
#define PLUGIN_INIT_FAILS 5
#define PLUGIN_CALLS_BACK 6

// The library holds no definition of this: loading binds it to the test program's function, which
// appends "module: what" to one list under a lock.
extern "C" void pub_test_record(const char *module, const char *what);

namespace {

// Marked as possibly unused because the kind without a publish entry compiles out its one caller.
// A row with a reason gives text such as "[ConfigurationCreated]@D"; one without falls back to
// family and type, as in "3:3@TOLVA_D".
[[maybe_unused]] std::string eventOf(const PubData::DVS_Table_Row *row) {
  const char *reason = PubData::getDVSTableRowStrVal(row, ATTR_EVENT_REASON);
  const char *domain = PubData::getDVSTableRowStrVal(row, ATTR_DOMAIN_NAME);
  std::string text = reason != nullptr ? reason
                                       : std::to_string(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_FAMILY)) + ":" +
                                             std::to_string(PubData::getDVSTableRowIntVal(row, ATTR_EVENT_TYPE));
  return text + "@" + (domain != nullptr ? domain : "");
}

#if TEST_PLUGIN_KIND == PLUGIN_CALLS_BACK
// Calls every operation a plug-in may call back; any that does not resolve fails the load.
std::string callBack(PubModule *module, const PubData::DVS_Table_Row *row) {
  // The parts are appended in a fixed order, and the test looks for ",front,no queue,D" as one
  // run, so a new part must not split the last three.
  std::string seen;
  module->setPublisher(module);
  seen += module->getPublisher() == module && module->isEnabled() ? "module," : "no module,";
  module->enable(1);
  seen += std::string(module->getPublisherName()) + "," + (module->getParam("CONFIGPATH") ? "config," : "");
  // The copy belongs to this function and is deleted below; the row passed in belongs to the
  // caller and is merely read.
  PubData::DVS_Table_Row *copy = PubData::createDVSTableRow(PubData::DVS_ATTR_TABLE_SIZE);
  PubData::addDVSTableCol(copy, PubData::createDVSTableCol(PubData::DVS_ATTR_TABLE[ATTR_RESOURCE_NAME], 0, "r"));
  // The quote inside the value checks escaping: the test expects it doubled in the text, as
  // 'r''1'.
  PubData::setDVSTableRowStrVal(copy, PubData::getResourceAttributeIndex("1"), "r'1");
  PubData::addAttributes(EVENT_BASE_ATTR_TABLE, 7, copy, &seen, 1);
  PubData::addAttributes(EVENT_RESOURCE_STATUS_ATTR_TABLE, 11, row, &seen, 0);
  PubData::addAttributes(EVENT_RELATIONSHIP_CONFIG_ATTR_TABLE, 3, row, &seen, 0);
  PubData::addAttributes(EVENT_DOMAIN_STATUS_ATTR_TABLE, 3, row, &seen, 0);
  seen += PubData::getStatus(STATUS_OBSERVED, 12, PubData::getDVSTableRowIntVal(copy, 0))->string;
  seen += std::to_string(PubData::getDVSObservedIndex(512));
  PubData::printDVSTableRow(copy);
  PubData::resetDVSTableRow(copy);
  PubData::deleteDVSTableRow(copy);
  size_t size = 0;
  PubDVSAccess::deleteDVSBinary(PubDVSAccess::loadDVSBinary("/nonexistent", &size));
  publisher_trace(publisher_msg(120));
  publisher_trace(publisher_catmsg(121));
  publisher_open_catfile();
  publisher_syslog(PubError(0, "from a plug-in"));
  publisher_sysmsg(0, __FILE__, __LINE__, "1.0", 1, nullptr, 0, nullptr);
  publisher_deleteFile("/nonexistent", "file");
  PubAgent &agent = PubAgent::instance();
  seen += agent.getTolvaPublisher() != nullptr ? ",front" : ",no front";
  seen += agent.getKARVQ() == nullptr && agent.getKARV() == nullptr ? ",no queue" : ",queue";
  seen += agent.getClusterName() != nullptr ? std::string(",") + agent.getClusterName() : ",no cluster";
  return seen;
}
#endif

}  // namespace

// Recording comes before the result, so a failing initialisation still leaves its "init" record.
// The test then expects no events for that module.
extern "C" int pub_plugin_init(PubModule *module) {
  pub_test_record(module->getPublisherName(), "init");
  return TEST_PLUGIN_KIND == PLUGIN_INIT_FAILS ? 1 : 0;
}

#if TEST_PLUGIN_KIND != PLUGIN_NO_DESTROY
// Left out of one kind so that looking up the entry fails; the test checks that no "destroy"
// record appears for it.
extern "C" int pub_plugin_destroy(PubModule *module) {
  pub_test_record(module->getPublisherName(), "destroy");
  return 0;
}
#endif

#if TEST_PLUGIN_KIND != PLUGIN_NO_PUBLISH
// The event is recorded before the result is returned, so the failing kind shows exactly one event
// before it is disabled. The kind that calls back records twice per event, hence six records for
// three events.
extern "C" int pub_plugin_publish(PubModule *module, PubData::DVS_Table_Row *row) {
#if TEST_PLUGIN_KIND == PLUGIN_CALLS_BACK
  pub_test_record(module->getPublisherName(), callBack(module, row).c_str());
#endif
  pub_test_record(module->getPublisherName(), eventOf(row).c_str());
  return TEST_PLUGIN_KIND == PLUGIN_PUBLISH_FAILS ? 1 : 0;
}
#endif
