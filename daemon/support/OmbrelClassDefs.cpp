/*
 * Describes the five VEK classes as constant tables: stored attributes with defaults, dynamic
 * attributes, and actions with their input and output structures. Element tables come first, are
 * wrapped in structure definitions that carry a count, and are then pointed to by the attribute
 * and action tables, which one class definition per class gathers. cluster_objects lists the five
 * at the end. The tables are linked by address, so a value or structure that several of them share
 * changes for all of its users at once. Attribute ids are row numbers, so a row put in the middle
 * renumbers those after it.
 */
#include "daemon/support/OmbrelClassDefs.h"

#include <iterator>

namespace {

using dorv_rmf::RMPersAttrDefs;

// The class row's key: its variety.
zv_value_t u32(uint32_t v) {
  zv_value_t value{};
  value.u32 = v;
  return value;
}

// Stores the pointer and copies nothing, so the characters must live as long as the tables. The
// parameter is not const and takes no string literal, which is why the text defaults below are
// named char arrays.
zv_value_t text(char *v) {
  zv_value_t value{};
  value.text = v;
  return value;
}

// The elements of a subscription: consumer, event family, event filter.
const dorv_rmf::RMSdElementDef kSubscriptionElements[] = {
    {ZV_CHAR_PTR, "Consumer"}, {ZV_UINT32, "EventFamily"}, {ZV_UINT64, "EventFilter"}};
// The count is written by hand and must follow the elements above: a smaller one would hide the
// last elements, a larger one would lead a reader past the array. Groups, managed resources and
// equivalencies share this definition.
const dorv_rmf::RMSdDef Subscription_sd = {3, kSubscriptionElements};

// The tables hold the addresses of these two values, so a new number in kOne would change each
// default that points to it, from a group's NominalState to an equivalency's MinimumNecessary. An
// attribute that needs another default needs a constant of its own.
const zv_value_t kOne = u32(1), kZero = u32(0);

// VEK.ResourceGroup: ids 0 ResourceHandle to 11 Location.
const RMPersAttrDefs kGroupAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Variety", ZV_UINT32, nullptr, &kOne, 1, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"MemberLocation", ZV_UINT32, nullptr, &kOne, 1, 0x0b, 2},
    {"Priority", ZV_UINT32, nullptr, &kZero, 1, 0x0b, 2},
    {"AllowedNode", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x0b, 2},
    {"NominalState", ZV_UINT32, nullptr, &kOne, 1, 0x0b, 2},
    {"ExcludedList", ZV_RSRC_HANDLE_PTR_ARRAY, nullptr, nullptr, 0, 0x0b, 2},
    {"Subscription", ZV_SD_PTR_ARRAY, &Subscription_sd, nullptr, 0, 0x0b, 2},
    {"Owner", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
    {"Description", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
    {"Location", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
};
// The class definition takes these three arrays as bare pointers without a length. They have two
// bytes each beside the twelve rows above, and the classes with seven rows have one, so their
// length has to be looked at when the table grows.
const uint8_t kGroupInvalid[] = {0x03, 0x00}, kGroupRequired[] = {0x04, 0x00}, kGroupRcp[] = {0x02, 0x00};

// VEK.ResourceGroup's class row: its variety, and a class sequence and dependency of "None",
// none of them settable.
// The defaults of an array attribute are its elements.
char kNoneText[] = "None";
// One text value and not an array value: together with the count 1 in the rows below it makes
// ClassSequence and ClassDependency arrays of the single element "None".
const zv_value_t kNoneElement = text(kNoneText);
// The class rows of the other three resource classes hold a variety alone, so this table cannot be
// exchanged for theirs.
const RMPersAttrDefs kGroupClassAttrs[] = {
    {"Variety", ZV_UINT32, nullptr, &kOne, 1, 0x20, 2},
    {"ClassSequence", ZV_CHAR_PTR_ARRAY, nullptr, &kNoneElement, 1, 0x21, 2},
    {"ClassDependency", ZV_CHAR_PTR_ARRAY, nullptr, &kNoneElement, 1, 0x21, 2},
};
// The dynamic class attributes of the configuration classes: events without data.
const dorv_rmf::RMDynAttrDefs kConfigDynClassAttrs[] = {
    {"ResourceDefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
    {"ResourceUndefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
    {"ConfigChanged", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
};
// A group's automation details: the seven numbers the engine sets.
const dorv_rmf::RMSdElementDef kAutomationDetailsElements[] = {
    {ZV_UINT32, "Detail1"}, {ZV_UINT32, "Detail2"}, {ZV_UINT32, "Detail3"}, {ZV_UINT32, "Detail4"},
    {ZV_UINT32, "Detail5"}, {ZV_UINT32, "Detail6"}, {ZV_UINT32, "Detail7"}};
// A group's move status: the phase of its move and the 16-byte token of the move's request.
const dorv_rmf::RMSdElementDef kMoveStatusElements[] = {{ZV_UINT32, "Status"}, {ZV_BINARY_PTR, "Token"}};
// Seven and two are the lengths of the element arrays above. The seven details all have the same
// type, so two of them in the wrong order would still compile and only mix up their meaning.
const dorv_rmf::RMSdDef AutomationDetails_sd = {7, kAutomationDetailsElements}, MoveStatus_sd = {2, kMoveStatusElements};
// These are states, where the dynamic attributes of the class itself are quantum events.
// ConfigChanged stands in both tables under one name: for the class it has no data, for a group it
// carries a ZV_UINT32.
const dorv_rmf::RMDynAttrDefs kGroupDynAttrs[] = {
    {"ConfigChanged", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
    {"OpState", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 1, 0xe},
    {"TopGroup", ZV_CHAR_PTR, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
    {"AutomationDetails", ZV_SD_PTR, &AutomationDetails_sd, dorv_rmf::RM_VAR_STATE, 1, 2},
    {"MoveStatus", ZV_SD_PTR, &MoveStatus_sd, dorv_rmf::RM_VAR_STATE, 1, 2},
    {"ConfigValidity", ZV_CHAR_PTR, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
};
// The class action that makes a peer's control point, and a group's request actions.
const dorv_rmf::RMSdElementDef kPeerRcpIn[] = {{ZV_RSRC_HANDLE_PTR, "ResourceHandle"}};
// The common answer of one return code. CreatePeerRcp of each resource class uses it, and so do
// QelReplaceConfig and ReplaceConfigClient of the control class, so an element added here would
// change all of those answers.
const dorv_rmf::RMSdElementDef kRetCodeOut[] = {{ZV_UINT32, "RetCode"}};
const dorv_rmf::RMSdDef kPeerRcpInSd = {1, kPeerRcpIn}, kRetCodeOutSd = {1, kRetCodeOut};
// The input handle is called ResourceHandle here and RepCfgRH in the other resource classes, and
// the number after the structures is 0 here and 3 there, so the groups need this table of their
// own.
const dorv_rmf::RMActionDefs kGroupClassActions[] = {{"CreatePeerRcp", &kPeerRcpInSd, &kRetCodeOutSd, 0, 2}};
// Nodes stands at index 3, between Source and UserID. A managed resource's request leaves it out,
// so UserID is element 4 here and element 3 there; code that goes by index must know which class
// it serves.
const dorv_rmf::RMSdElementDef kSubmitIn[] = {{ZV_UINT32, "Priority"},        {ZV_UINT32, "Action"},
                                              {ZV_CHAR_PTR, "Source"},        {ZV_UINT64_ARRAY, "Nodes"},
                                              {ZV_CHAR_PTR, "UserID"},        {ZV_CHAR_PTR, "Comments"}};
// The token comes before the return code. Requests on managed resources answer with this same
// structure.
const dorv_rmf::RMSdElementDef kSubmitOut[] = {{ZV_BINARY_PTR, "Token"}, {ZV_UINT32, "ReturnCode"}};
const dorv_rmf::RMSdElementDef kListIn[] = {{ZV_UINT32, "Option"}};
// The results are one binary value and not an array of structures, so this definition tells a
// reader nothing about their inner layout.
const dorv_rmf::RMSdElementDef kListOut[] = {{ZV_BINARY_PTR, "Results"}};
// The counts are numbers and not std::size, so an element added to one of the arrays above must be
// counted here as well: six for a submission's input, two for its output, one each for a listing.
const dorv_rmf::RMSdDef kSubmitInSd = {6, kSubmitIn}, kSubmitOutSd = {2, kSubmitOut}, kListInSd = {1, kListIn},
                        kListOutSd = {1, kListOut};
const dorv_rmf::RMActionDefs kGroupActions[] = {{"SubmitRequest", &kSubmitInSd, &kSubmitOutSd, 3, 2},
                                                {"ListRequest", &kListInSd, &kListOutSd, 3, 2}};

// VEK.ManagedResource: ids 0 ResourceHandle to 6 Subscription.
const RMPersAttrDefs kManagedAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x32, 2},
    {"ManagedResource", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Mandatory", ZV_UINT32, nullptr, &kOne, 1, 0x0b, 2},
    {"MemberOf", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"SelectFromPolicy", ZV_UINT32, nullptr, &kOne, 1, 0x0b, 2},
    {"Subscription", ZV_SD_PTR_ARRAY, &Subscription_sd, nullptr, 0, 0x0b, 2},
};
// One byte each beside a table of seven rows. Whoever adds or moves a row above has to go through
// all three arrays too, as nothing ties them together at compile time.
const uint8_t kManagedInvalid[] = {0x03}, kManagedRequired[] = {0x04}, kManagedRcp[] = {0x27};
// Relationships use this table for their class row too, so an attribute added for managed
// resources would appear in both classes.
const RMPersAttrDefs kManagedClassAttrs[] = {{"Variety", ZV_UINT32, nullptr, &kOne, 1, 0x20, 2}};
// Three of a group's six dynamic attributes are here. The rows close up, so ConfigValidity is row
// 2 in this table and row 5 in the group's.
const dorv_rmf::RMDynAttrDefs kManagedDynAttrs[] = {
    {"ConfigChanged", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
    {"AutomationDetails", ZV_SD_PTR, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
    {"ConfigValidity", ZV_CHAR_PTR, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
};
// A managed resource's requests carry no node list.
const dorv_rmf::RMSdElementDef kManagedSubmitIn[] = {{ZV_UINT32, "Priority"},
                                                     {ZV_UINT32, "Action"},
                                                     {ZV_CHAR_PTR, "Source"},
                                                     {ZV_CHAR_PTR, "UserID"},
                                                     {ZV_CHAR_PTR, "Comments"}};
// Five, one less than in kSubmitInSd; with six a reader would run past Comments, the last element.
const dorv_rmf::RMSdDef kManagedSubmitInSd = {5, kManagedSubmitIn};
const dorv_rmf::RMSdElementDef kManagedPeerRcpIn[] = {{ZV_RSRC_HANDLE_PTR, "RepCfgRH"}};
const dorv_rmf::RMSdDef kManagedPeerRcpInSd = {1, kManagedPeerRcpIn};
// Relationships take over this whole table, so a change to the action or to its input reaches both
// classes.
const dorv_rmf::RMActionDefs kManagedClassActions[] = {{"CreatePeerRcp", &kManagedPeerRcpInSd, &kRetCodeOutSd, 3, 2}};
// Names and order match a group's actions, and both answers and the listing's input are the same
// structures; only the input of SubmitRequest is this class's own.
const dorv_rmf::RMActionDefs kManagedActions[] = {{"SubmitRequest", &kManagedSubmitInSd, &kSubmitOutSd, 3, 2},
                                                  {"ListRequest", &kListInSd, &kListOutSd, 3, 2}};

// VEK.ManagedRelationship: ids 0 ResourceHandle to 6 Name.
const RMPersAttrDefs kRelationshipAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x32, 2},
    {"Source", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Target", ZV_RSRC_HANDLE_PTR_ARRAY, nullptr, nullptr, 0, 0x0b, 2},
    {"Relationship", ZV_UINT32, nullptr, &kZero, 1, 0x07, 2},
    {"Conditional", ZV_UINT32, nullptr, &kZero, 1, 0x0b, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
};
// The table above has seven rows like that of managed resources, but the second and third arrays
// hold other bytes, so the two classes cannot share them. The default of Relationship is 0, the
// value that replace_verifyMRel answers with message 3174-154, so the default does not pass that
// check.
const uint8_t kRelationshipInvalid[] = {0x03}, kRelationshipRequired[] = {0x14}, kRelationshipRcp[] = {0x03};
// Its class row and class action are those of VEK.ManagedResource.
const dorv_rmf::RMDynAttrDefs kRelationshipDynAttrs[] = {
    {"ConfigChanged", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
    {"ConfigValidity", ZV_CHAR_PTR, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
};

// VEK.Equivalency: ids 0 ResourceHandle to 8 Subscription.
const RMPersAttrDefs kEquivalencyAttrs[] = {
    {"ResourceHandle", ZV_RSRC_HANDLE_PTR, nullptr, nullptr, 0, 0x32, 2},
    {"Variety", ZV_UINT32, nullptr, nullptr, 0, 0x32, 2},
    {"Name", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"MemberClass", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x07, 2},
    {"Membership", ZV_RSRC_HANDLE_PTR_ARRAY, nullptr, nullptr, 0, 0x0b, 2},
    {"SelectString", ZV_CHAR_PTR, nullptr, nullptr, 0, 0x0b, 2},
    {"SelectFromPolicy", ZV_UINT32, nullptr, &kZero, 1, 0x0b, 2},
    {"MinimumNecessary", ZV_UINT32, nullptr, &kOne, 1, 0x0b, 2},
    {"Subscription", ZV_SD_PTR_ARRAY, &Subscription_sd, nullptr, 0, 0x0b, 2},
};
// Two bytes each beside nine rows, as for the group's twelve.
const uint8_t kEquivalencyInvalid[] = {0x03, 0x00}, kEquivalencyRequired[] = {0x04, 0x00},
              kEquivalencyRcp[] = {0x03, 0x00};
// Equal to kManagedClassAttrs in content but separate, so that a class attribute added here leaves
// managed resources and relationships alone.
const RMPersAttrDefs kEquivalencyClassAttrs[] = {{"Variety", ZV_UINT32, nullptr, &kOne, 1, 0x20, 2}};
// Two lists of handles stand at rows 1 and 2, which puts AutomationDetails at row 3 and
// ConfigValidity at row 4, not at 1 and 2 as for a managed resource.
const dorv_rmf::RMDynAttrDefs kEquivalencyDynAttrs[] = {
    {"ConfigChanged", ZV_UINT32, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
    {"ValidSelectResources", ZV_RSRC_HANDLE_PTR_ARRAY, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
    {"InvalidResources", ZV_RSRC_HANDLE_PTR_ARRAY, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
    {"AutomationDetails", ZV_SD_PTR, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
    {"ConfigValidity", ZV_CHAR_PTR, nullptr, dorv_rmf::RM_VAR_STATE, 1, 2},
};
// The same shape as kManagedPeerRcpIn, one handle named RepCfgRH, but a table of its own, so the
// two inputs can change separately.
const dorv_rmf::RMSdElementDef kReplaceClientIn[] = {{ZV_RSRC_HANDLE_PTR, "RepCfgRH"}};
const dorv_rmf::RMSdDef kReplaceClientInSd = {1, kReplaceClientIn};
const dorv_rmf::RMActionDefs kEquivalencyClassActions[] = {{"CreatePeerRcp", &kReplaceClientInSd, &kRetCodeOutSd, 3, 2}};

// The control class's settings, one class row; the attribute id is the row number.
char DefPublisher[] = "WQT";
// Each setting has its own default even where the numbers agree: DefVariety and DefAutomation are
// both 1, and either can change without the other. DefEnablePublisher keeps a pointer to the array
// above and not a copy.
const zv_value_t DefVariety = u32(1), DefTimeOut = u32(60), DefRetryCount = u32(3), DefAutomation = u32(1),
                 DefResourceRestartTimeOut = u32(5), DefEnablePublisher = text(DefPublisher);
const dorv_rmf::RMSdElementDef kActiveVersionElements[] = {{ZV_CHAR_PTR, "V_R_M_F"}, {ZV_CHAR_PTR, "TimeStamp"}};
const dorv_rmf::RMSdDef ActiveVersion_sd_pc = {2, kActiveVersionElements};
// The ids run from 0 for Variety to 7 for EnablePublisher, so a new setting goes at the end; one
// put before RetryCount would take over its id 2. ExcludedNodes and ActiveVersion have no default,
// a null pointer with count 0, and the others give one value with count 1.
const RMPersAttrDefs kControlClassAttrs[] = {
    {"Variety", ZV_UINT32, nullptr, &DefVariety, 1, 0x20, 2},
    {"TimeOut", ZV_UINT32, nullptr, &DefTimeOut, 1, 0x01, 2},
    {"RetryCount", ZV_UINT32, nullptr, &DefRetryCount, 1, 0x01, 2},
    {"Automation", ZV_UINT32, nullptr, &DefAutomation, 1, 0x01, 2},
    {"ExcludedNodes", ZV_RSRC_HANDLE_PTR_ARRAY, nullptr, nullptr, 0, 0x01, 2},
    {"ResourceRestartTimeOut", ZV_UINT32, nullptr, &DefResourceRestartTimeOut, 1, 0x01, 2},
    {"ActiveVersion", ZV_SD_PTR, &ActiveVersion_sd_pc, nullptr, 0, 0x21, 4},
    {"EnablePublisher", ZV_CHAR_PTR, nullptr, &DefEnablePublisher, 1, 0x01, 2},
};
// Its dynamic class attributes: three events and the node numbers whose exclusion completed.
const dorv_rmf::RMDynAttrDefs kControlDynAttrs[] = {
    {"ResourceDefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
    {"ResourceUndefined", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
    {"ConfigChanged", ZV_NONE, nullptr, dorv_rmf::RM_VAR_QUANTUM, 0, 2},
    {"NodeExclusionCompleted", ZV_UINT32_ARRAY, nullptr, dorv_rmf::RM_VAR_STATE, 0, 2},
};
// Its class actions, by action id: input and output structures.
const dorv_rmf::RMSdElementDef kCoordinationIn[] = {
    {ZV_UINT32, "Operation"}, {ZV_CHAR_PTR, "Cluster Name"}, {ZV_CHAR_PTR, "Node Name"}};
const dorv_rmf::RMSdElementDef kCoordinationOut[] = {{ZV_UINT32, "Result"}, {ZV_CHAR_PTR, "Message"}};
const dorv_rmf::RMSdElementDef kDiagIn[] = {{ZV_CHAR_PTR, "Resource Name"}};
const dorv_rmf::RMSdElementDef kDiagOut[] = {{ZV_CHAR_PTR, "Diagnosis"}};
const dorv_rmf::RMSdElementDef kReplaceIn[] = {{ZV_CHAR_PTR, "UserName"}, {ZV_UINT32, "Action"}};
const dorv_rmf::RMSdElementDef kDvsIn[] = {{ZV_CHAR_PTR, "DVSInput"}};
const dorv_rmf::RMSdElementDef kDvsOut[] = {{ZV_CHAR_PTR, "DVSOutput"}};
const dorv_rmf::RMSdElementDef kMigrationIn[] = {
    {ZV_UINT32, "Options"}, {ZV_CHAR_PTR, "NewActiveVersion"}, {ZV_UINT32, "TimeOutValue"}};
// The element is called Result, where kRetCodeOut calls its one number RetCode. The types are
// equal, but a caller that looks an element up by name cannot exchange the two structures.
const dorv_rmf::RMSdElementDef kResultOut[] = {{ZV_UINT32, "Result"}};
// NodeId is 64 bits wide, like the Nodes of a group's request, while NodeExclusionCompleted
// reports 32-bit numbers.
const dorv_rmf::RMSdElementDef kClientIn[] = {{ZV_UINT32, "Usage"}, {ZV_UINT64, "NodeId"}};
// These counts are kept by hand as well and must change with their arrays; configCoordination and
// CompleteMigration have the longest inputs, three elements each.
const dorv_rmf::RMSdDef kCoordinationInSd = {3, kCoordinationIn}, kCoordinationOutSd = {2, kCoordinationOut},
                        kDiagInSd = {1, kDiagIn}, kDiagOutSd = {1, kDiagOut}, kReplaceInSd = {2, kReplaceIn},
                        kDvsInSd = {1, kDvsIn}, kDvsOutSd = {1, kDvsOut},
                        kMigrationInSd = {3, kMigrationIn}, kResultOutSd = {1, kResultOut},
                        kClientInSd = {2, kClientIn};
// By position configCoordination is 0, qeldiag 1, QelReplaceConfig 2, qelDVS 3, CompleteMigration
// 4 and ReplaceConfigClient 5. A new action belongs at the end so that these keep their ids.
const dorv_rmf::RMActionDefs kControlActions[] = {
    {"configCoordination", &kCoordinationInSd, &kCoordinationOutSd, 0x3, 2},
    {"qeldiag", &kDiagInSd, &kDiagOutSd, 0x3, 2},
    {"QelReplaceConfig", &kReplaceInSd, &kRetCodeOutSd, 0x3, 2},
    {"qelDVS", &kDvsInSd, &kDvsOutSd, 0x3, 2},
    {"CompleteMigration", &kMigrationInSd, &kResultOutSd, 0x3, 2},
    {"ReplaceConfigClient", &kClientInSd, &kRetCodeOutSd, 0x3, 2},
};

}  // namespace

// The control class has no resources: its one class row holds the settings.
const dorv_rmf::RMClassDef TOLVAControlClassDef = {"VEK.TOLVAControl",
                                                   0x5,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   kControlClassAttrs,
                                                   sizeof kControlClassAttrs / sizeof kControlClassAttrs[0],
                                                   nullptr,
                                                   0,
                                                   kControlDynAttrs,
                                                   sizeof kControlDynAttrs / sizeof kControlDynAttrs[0],
                                                   nullptr,
                                                   0,
                                                   kControlActions,
                                                   sizeof kControlActions / sizeof kControlActions[0],
                                                   nullptr,
                                                   0};
// Each table is followed by its length from std::size, so added rows are counted without a change
// here. The fields go by position: class attributes before resource attributes, and the same for
// dynamic attributes and actions. The two tables of such a pair have the same type, so exchanging
// them would compile.
const dorv_rmf::RMClassDef resourceGroupClassDef = {"VEK.ResourceGroup",
                                                     0x15,
                                                     kGroupInvalid,
                                                     kGroupRequired,
                                                     kGroupRcp,
                                                     kGroupClassAttrs,
                                                     std::size(kGroupClassAttrs),
                                                     kGroupAttrs,
                                                     std::size(kGroupAttrs),
                                                     kConfigDynClassAttrs,
                                                     std::size(kConfigDynClassAttrs),
                                                     kGroupDynAttrs,
                                                     std::size(kGroupDynAttrs),
                                                     kGroupClassActions,
                                                     std::size(kGroupClassActions),
                                                     kGroupActions,
                                                     std::size(kGroupActions)};
// The dynamic class attributes are the table shared by the four resource classes, so all of them
// offer the same three events.
const dorv_rmf::RMClassDef managedResourceClassDef = {"VEK.ManagedResource",
                                                       0x15,
                                                       kManagedInvalid,
                                                       kManagedRequired,
                                                       kManagedRcp,
                                                       kManagedClassAttrs,
                                                       std::size(kManagedClassAttrs),
                                                       kManagedAttrs,
                                                       std::size(kManagedAttrs),
                                                       kConfigDynClassAttrs,
                                                       std::size(kConfigDynClassAttrs),
                                                       kManagedDynAttrs,
                                                       std::size(kManagedDynAttrs),
                                                       kManagedClassActions,
                                                       std::size(kManagedClassActions),
                                                       kManagedActions,
                                                       std::size(kManagedActions)};
// The attribute tables of the resource are its own, while the class row and the class action come
// from managed resources. The closing null and 0 mean no resource actions: a relationship takes
// neither SubmitRequest nor ListRequest.
const dorv_rmf::RMClassDef managedRelationshipClassDef = {"VEK.ManagedRelationship",
                                                           0x15,
                                                           kRelationshipInvalid,
                                                           kRelationshipRequired,
                                                           kRelationshipRcp,
                                                           kManagedClassAttrs,
                                                           std::size(kManagedClassAttrs),
                                                           kRelationshipAttrs,
                                                           std::size(kRelationshipAttrs),
                                                           kConfigDynClassAttrs,
                                                           std::size(kConfigDynClassAttrs),
                                                           kRelationshipDynAttrs,
                                                           std::size(kRelationshipDynAttrs),
                                                           kManagedClassActions,
                                                           std::size(kManagedClassActions),
                                                           nullptr,
                                                           0};
// Ends without resource actions like a relationship; CreatePeerRcp, which belongs to the class, is
// the one action here.
const dorv_rmf::RMClassDef equivalencyClassDef = {"VEK.Equivalency",
                                                   0x15,
                                                   kEquivalencyInvalid,
                                                   kEquivalencyRequired,
                                                   kEquivalencyRcp,
                                                   kEquivalencyClassAttrs,
                                                   std::size(kEquivalencyClassAttrs),
                                                   kEquivalencyAttrs,
                                                   std::size(kEquivalencyAttrs),
                                                   kConfigDynClassAttrs,
                                                   std::size(kConfigDynClassAttrs),
                                                   kEquivalencyDynAttrs,
                                                   std::size(kEquivalencyDynAttrs),
                                                   kEquivalencyClassActions,
                                                   std::size(kEquivalencyClassActions),
                                                   nullptr,
                                                   0};

// The length comes from num_cluster_objects and not from the list. Too many entries would not
// compile, but too few would leave zeroed ones at the end, without a class definition, so the
// constant and the list must change together. Each entry pairs a REG_ constant with a definition,
// and the compiler does not notice a wrong pair.
const dorv_rmf2v::RMVerUpdObject cluster_objects[num_cluster_objects] = {
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_TOLVA_CONTROL, &TOLVAControlClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_RESOURCE_GROUP, &resourceGroupClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_MANAGED_RESOURCE, &managedResourceClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_MANAGED_RELATIONSHIP, &managedRelationshipClassDef},
    {dorv_rmf2v::RM_VERUPD_CLASS, REG_EQUIVALENCY, &equivalencyClassDef},
};
