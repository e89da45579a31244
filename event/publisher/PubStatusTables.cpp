/*
 * Holds the words and labels for event texts. A Status table pairs the number of a state, severity
 * or category with its word. An EventAttr table lists attribute numbers, each with its label and,
 * where the value is a coded number, the Status table that has the words for it; one such table
 * covers the base attributes and three cover resource status, relationships and domain status.
 * Position and number differ in many Status tables, so STATUS_OBSERVED_REVERSE, filled during
 * static initialisation, leads from an observed state's number back to its position.
 */
#include "event/publisher/PubData.h"
#include "event/publisher/PubStatus.h"

// A string is found by its position, so inserting one in the middle shifts all that follow:
// "cols.EventFamily" is entry 0 and "pub.Severity" entry 6. More strings than DVS_ATTR_TABLE_SIZE
// do not compile, while fewer leave null pointers at the end.
const char *const PubData::DVS_ATTR_TABLE[DVS_ATTR_TABLE_SIZE] = {
    "cols.EventFamily", "cols.EventType", "status/publish", "pub.DomainName", "pub.EventCategory",
    "pub.EventReason", "pub.Severity", "pub.Message", "1", "resource/nature", "group/priority/toStart",
    "old_pub/group/priority/toStart", "node/excluded", "old_pub/node/excluded", "10001", "flag/quorum",
    "old_pub/flag/quorum", "flag/mode", "old_pub/flag/mode", "flag/session", "old_pub/flag/session",
    "correlation/send/clusterEmpty", "old_pub/send/clusterEmpty", "config/pointer", "status/compound",
    "old_pub/status/compound", "status/observed", "old_pub/status/observed", "status/desired",
    "old_pub/status/desired", "status/binding", "old_pub/status/binding", "status/automation",
    "old_pub/status/automation", "status/startable", "old_pub/status/startable", "status/health",
    "old_pub/status/health", "%bd:nodeEmpty", "status/common_observed", "old/status/common_observed",
    "status/common_desired", "old/status/common_desired", "status/common_operational",
    "old/status/common_operational", "group/quorum", "old_pub/group/quorum", "status/desired/default",
    "old_pub/status/desired/default", "resource/controllable", "old_pub/resource/controllable",
    "group/constraint", "old_pub/group/constraint", "10011", "10012", "10013", "10014", "10015", "10021",
    "10022", "10023", "10024", "10025", "10026", "10027", "pub.SystemName"};

// Apart from 0 the numbers are single bits with a gap between 8 and 256, so they cannot serve as
// indexes: "PendingOnline" is number 256 but entry 5. The largest number, 16384, sets the size of
// STATUS_OBSERVED_REVERSE; a larger one added here needs a larger array there.
const Status STATUS_OBSERVED[12] = {{0, "Null"},          {1, "Unknown"},        {2, "SystemGone"},
                                    {4, "Offline"},       {8, "Failed"},         {256, "PendingOnline"},
                                    {512, "Online"},      {1024, "Degraded"},    {2048, "StuckOnline"},
                                    {4096, "PendingOffline"}, {8192, "WasOnline"}, {16384, "Ineligible"}};
const Status STATUS_DESIRED[4] = {{0, "Null"}, {1, "Online"}, {2, "Offline"}, {4, "ForceOffline"}};
// Each number other than 0 is a single bit, and a combination such as 3 has no entry of its own.
const Status STATUS_COMPOUND[8] = {{0, "Null"},        {1, "Problem"},   {2, "Denied"},
                                   {4, "Inhibited"},   {8, "AwaitingAutomation"}, {16, "InAutomation"},
                                   {32, "Degraded"},   {64, "Satisfactory"}};
const Status STATUS_BINDING[8] = {{0, "Null"},        {1, "Unbound"},     {2, "Bound"},
                                  {4, "Unwanted"},    {8, "Unbindable"},  {16, "Sacrificed"},
                                  {32, "Sacrificial"}, {64, "Waiting"}};
// "Unkown" is the text plug-ins and consoles have always received.
const Status STATUS_AUTOMATION[9] = {{0, "Null"},  {1, "Unkown"},  {2, "SystemGone"},
                                     {4, "Idle"},  {8, "Ordered"}, {16, "Busy"},
                                     {32, "Denied"}, {64, "Problem"}, {128, "Internal"}};
const Status STATUS_STARTABLE[5] = {{0, "Null"}, {1, "Yes"}, {2, "No"}, {4, "Inhibited"}, {8, "Denied"}};
// Health numbers rise in steps of ten instead of doubling; entry k has the number 10 * k, so
// "Warning" is 30 at entry 3.
const Status STATUS_HEALTH[7] = {{0, "NotApplicable"}, {10, "Unknown"}, {20, "Normal"}, {30, "Warning"},
                                 {40, "Minor"},        {50, "Critical"}, {60, "Fatal"}};
// There is no "Null" entry in this table: 0 is a real state and means that quorum is held.
const Status STATUS_QUORUM[2] = {{0, "HasQuorum"}, {1, "NoQuorum"}};
const Status FLAG_EXCLUDED[2] = {{0, "NotExcluded"}, {1, "Excluded"}};
const Status STATUS_SESSION[2] = {{0, "InSession"}, {1, "OutOfSession"}};
const Status RESOURCE_TYPE[8] = {{0, "NotApplicable"}, {1, "Fixed"},        {2, "Floating"}, {4, "Concurrent"},
                                 {8, "Group"},         {16, "Equivalency"}, {32, "System"},  {64, "Cluster"}};
const Status EVENT_SEVERITY[6] = {{SEVERITY_UNKNOWN, "UNKNOWN"},   {SEVERITY_HARMLESS, "HARMLESS"},
                                  {SEVERITY_WARNING, "WARNING"},   {SEVERITY_MINOR, "MINOR"},
                                  {SEVERITY_CRITICAL, "CRITICAL"}, {SEVERITY_FATAL, "FATAL"}};
// Each text carries more than one value: it starts with the event's class name and goes on with
// complete ";name=value" parts for category and subcategory. The numbers are in no sorted order,
// so an entry has to be matched by its number.
const Status EVENT_CATEGORY[4] = {
    {23, "Halvane_Domain_Status_Change;zr_event_category=DomainEvent;zr_event_subcategory=StatusChanged"},
    {21, "Halvane_Resource_Status_Change;zr_event_category=ResourceEvent;zr_event_subcategory=StatusChanged"},
    {22,
     "Halvane_Resource_Configuration_Change;zr_event_category=ResourceEvent;zr_event_subcategory="
     "ConfigurationChanged"},
    {12,
     "Halvane_Relationship_Configuration_Change;zr_event_category=RelationshipEvent;zr_event_subcategory="
     "ConfigurationChanged"}};
// Numbers 1 and 6 to 9 have no entry, and the position departs from the number from the second
// entry on: "Online" is number 2 at entry 1.
const Status COMMON_STATUS_OBSERVED[6] = {{0, "Unknown"},      {2, "Online"},        {3, "Offline"},
                                          {4, "ShuttingDown"}, {5, "NotApplicable"}, {10, "Starting"}};
// The fifth entry stands for a desired state without a common one: no text, so that the
// event leaves the slot out.
const Status COMMON_STATUS_DESIRED[5] = {{0, "NoChange"}, {2, "Online"}, {3, "ForceDown"}, {4, "Offline"}, {0, ""}};
// The numbers jump from 16 to 32768, so they must be matched and not used as indexes into the nine
// entries.
const Status COMMON_STATUS_OPERATIONAL[9] = {{0, "Unknown"},     {1, "Ok"},
                                             {2, "Degraded"},    {7, "NonRecoverableError"},
                                             {12, "NoContact"},  {13, "LostCommunication"},
                                             {15, "Dormant"},    {16, "SupportingEntityInError"},
                                             {32768, "StartInhibited"}};

// Position in STATUS_OBSERVED by state number: 512 gives 6, the entry "Online". It has static
// storage and starts as zeros, so a number without an entry, such as 3, gives 0 and reads as
// "Null". Valid indexes are 0 to 16384; a caller must check the range first.
int STATUS_OBSERVED_REVERSE[16385];

namespace {

// Fills STATUS_OBSERVED_REVERSE before main runs.
struct ObservedReverse {
  // Runs in the constructor of a static object defined after the array. Static initialisers in
  // other source files have no fixed order relative to this one and may still see zeros.
  ObservedReverse() {
    for (int i = 0; i < tableSize(STATUS_OBSERVED); ++i) STATUS_OBSERVED_REVERSE[STATUS_OBSERVED[i].num] = i;
  }
} cv_pubData;

}  // namespace

// Labels begin with ";" so that one part can directly follow another. The category has no label
// because its text already begins with the class name and brings its own labels. Where a Status
// table is given, the last field is its entry count, taken with tableSize so that it follows
// changes to the table; without one, the field is 1 or 2 and is no table size.
const EventAttr EVENT_BASE_ATTR_TABLE[7] = {
    {ATTR_EVENT_CATEGORY, nullptr, EVENT_CATEGORY, tableSize(EVENT_CATEGORY)},
    {ATTR_EVENT_SEVERITY, ";severity=", EVENT_SEVERITY, tableSize(EVENT_SEVERITY)},
    {ATTR_EVENT_MESSAGE, ";msg=", nullptr, 2},
    {ATTR_EVENT_REASON, ";zr_event_reason=", nullptr, 1},
    {ATTR_RESOURCE_NAME, ";zr_resource_name=", nullptr, 2},
    {ATTR_RESOURCE_NATURE, ";zr_resource_type=", RESOURCE_TYPE, tableSize(RESOURCE_TYPE)},
    {ATTR_DOMAIN_NAME, ";zr_domain_name=", nullptr, 2}};

// The three common states come without a Status table, although COMMON_STATUS_ tables exist, so
// their words cannot be found through these rows. The other eight rows name the table for their
// numbers.
const EventAttr EVENT_RESOURCE_STATUS_ATTR_TABLE[11] = {
    {ATTR_STATUS_COMMON_OBSERVED, ";c_status_observed=", nullptr, 1},
    {ATTR_STATUS_COMMON_DESIRED, ";c_status_desired=", nullptr, 1},
    {ATTR_STATUS_COMMON_OPERATIONAL, ";c_status_operational=", nullptr, 1},
    {ATTR_STATUS_DESIRED, ";zr_status_desired=", STATUS_DESIRED, tableSize(STATUS_DESIRED)},
    {ATTR_STATUS_COMPOUND, ";zr_status_compound=", STATUS_COMPOUND, tableSize(STATUS_COMPOUND)},
    {ATTR_STATUS_OBSERVED, ";zr_status_observed=", STATUS_OBSERVED, tableSize(STATUS_OBSERVED)},
    {ATTR_STATUS_BINDING, ";zr_status_binding=", STATUS_BINDING, tableSize(STATUS_BINDING)},
    {ATTR_STATUS_AUTOMATION, ";zr_status_automation=", STATUS_AUTOMATION, tableSize(STATUS_AUTOMATION)},
    {ATTR_STATUS_STARTABLE, ";zr_status_startable=", STATUS_STARTABLE, tableSize(STATUS_STARTABLE)},
    {ATTR_STATUS_HEALTH, ";zr_status_health=", STATUS_HEALTH, tableSize(STATUS_HEALTH)},
    {ATTR_FLAG_EXCLUDED, ";zr_flag_excluded=", FLAG_EXCLUDED, tableSize(FLAG_EXCLUDED)}};

const EventAttr EVENT_RELATIONSHIP_CONFIG_ATTR_TABLE[3] = {
    {ATTR_RELATIONSHIP_NAME, ";zr_relationship_name=", nullptr, 1},
    {ATTR_SUPPORT_RESOURCE_NAME, ";zr_supporting_resource_name=", nullptr, 2},
    {ATTR_DEPENDENT_RESOURCE_NAME, ";zr_dependent_resource_name=", nullptr, 2}};

// Session and quorum are coded numbers with a table each, and both tables use 0 for the good
// state; the system name has no table.
const EventAttr EVENT_DOMAIN_STATUS_ATTR_TABLE[3] = {
    {ATTR_QEL_SYSTEM_NAME, ";zr_system_name=", nullptr, 2},
    {ATTR_CLUSTER_SESSION, ";zr_status_session=", STATUS_SESSION, tableSize(STATUS_SESSION)},
    {ATTR_CLUSTER_QUORUM, ";zr_status_quorum=", STATUS_QUORUM, tableSize(STATUS_QUORUM)}};
