/*
 * Fills and empties the interned handles declared in ZelLogic, and converts status bits and order
 * ids to other numberings. Constant tables pair handle slots with their texts; acquireHandles
 * walks them to fill the slots, and releaseHandles walks the same tables to give the handles back.
 * ZelStructure::current must already point to a structure with a usable dictionary, since
 * acquisition reads it. The slots are statics, so a second acquisition without a release between
 * would overwrite handles that are still held.
 */
#include "engine/model/ZelLogic.h"

#include "engine/model/ZelStructure.h"
#include "engine/model/ZelVariable.h"

namespace {

// Holds the address of the slot, not the handle, so the tables can be constant while the handles
// they lead to change.
struct Entry {
  ZelImmStr::Handle **slot;
  const char *text;
};

// Takes the path below ZelLogic: ZEL_ID(Time::Local) pairs ZelLogic::Time::Local::cv_hId with its
// cv_szId. A struct added to the header also needs an entry here, or its handle stays null.
#define ZEL_ID(Cls) {&ZelLogic::Cls::cv_hId, ZelLogic::Cls::cv_szId}
#define ZEL_MSG(Cls) {&ZelLogic::Cls::cv_hMessage, ZelLogic::Cls::cv_szMessage}
// Variable names have their own table because they are acquired through ZelVariable, not directly
// from the dictionary.
#define ZEL_VAR(Cls) {&ZelLogic::Cls::cv_hVariableId, ZelLogic::Cls::cv_szVariableId}

// Names, ids and messages of the Structure dictionary, in acquisition order.
const Entry cv_names[] = {
    ZEL_ID(Time::Local), ZEL_ID(Resource::ZelGlobals), ZEL_ID(Relationship::Subscribe),
    ZEL_ID(Relationship::SubscribeEvent), ZEL_ID(Relationship::Bind), ZEL_ID(Relationship::Selects),
    ZEL_ID(Relationship::RunsOn), ZEL_ID(Relationship::Uses), ZEL_ID(Relationship::Collocated),
    ZEL_ID(Relationship::Affinity), ZEL_ID(Relationship::AntiAffinity), ZEL_ID(Relationship::AntiCollocated),
    ZEL_ID(Relationship::IsStartable), ZEL_ID(Relationship::DependsOn), ZEL_ID(Relationship::StartsAfter),
    ZEL_ID(Relationship::StopsAfter), ZEL_ID(Relationship::ForceDown), ZEL_ID(Relationship::IfOnline),
    ZEL_ID(Relationship::IfOffline), ZEL_ID(Relationship::IfNotOnline), ZEL_ID(Relationship::IfNotOffline),
    ZEL_ID(Relationship::HasMember), ZEL_ID(Relationship::BindHasMember), ZEL_ID(Relationship::HasAlternative),
    ZEL_ID(Relationship::IsScheduling), ZEL_ID(Relationship::IsScheduling::Disabled),
    ZEL_ID(AgentRole::GroupObserver), ZEL_ID(AgentRole::GroupAutomater), ZEL_ID(AgentRequest::DesiredStatus),
    {&ZelLogic::AgentRequest::cv_hVarDefaultRequestLockText, ZelLogic::AgentRequest::cv_szVarDefaultRequestLockText},
    ZEL_MSG(History::ResourceDeleted), ZEL_MSG(History::TakeoverProcess), ZEL_MSG(History::TimerExpired),
    ZEL_ID(Message::RequestSatisfy), ZEL_ID(Message::RequestTimeout), ZEL_ID(Message::RequestTimeoutCancel),
    ZEL_ID(Message::RequestExpired), {&ZelLogic::cv_hUnknownText, ZelLogic::cv_szUnknownText}};

// Variable names, in acquisition order.
const Entry cv_variables[] = {
    ZEL_VAR(Correlation::RequiredOnline), ZEL_VAR(Correlation::IsViable),
    {&ZelLogic::AgentRequest::DesiredStatus::cv_hVarRequestDescriptor,
     ZelLogic::AgentRequest::DesiredStatus::cv_szVarRequestDescriptor},
    ZEL_VAR(AgentComms::WordEncoding), ZEL_VAR(AgentComms::CharEncoding), ZEL_VAR(DesiredStatus),
    ZEL_VAR(ObservedStatus), ZEL_VAR(BindingStatus), ZEL_VAR(StartableStatus), ZEL_VAR(StartableGroupFlag),
    ZEL_VAR(FailedGroupFlag), ZEL_VAR(ResourceNature), ZEL_VAR(ResourceDisallowed), ZEL_VAR(ResourceControllable),
    ZEL_VAR(ResourceInitialEvent), ZEL_VAR(BindingPriority), ZEL_VAR(BindingConstraint), ZEL_VAR(BindingPolicy),
    ZEL_VAR(BindingMandatory), ZEL_VAR(UsageLimit), ZEL_VAR(UsageCount), ZEL_VAR(ExcludedFlag),
    ZEL_VAR(ChosenFlag), ZEL_VAR(AutomationFlag), ZEL_VAR(ExternalStartFlag), ZEL_VAR(ExternalStopFlag),
    ZEL_VAR(SuspendedRegistrationFlag), ZEL_VAR(TolvaConfigPointer), ZEL_VAR(TolvaMembersUnbound),
    ZEL_VAR(Group::PriorityToStart), ZEL_VAR(Group::Mode), ZEL_VAR(Group::Nature), ZEL_VAR(Group::Passive),
    ZEL_VAR(AttributeDescription), ZEL_VAR(AttributeCategory), ZEL_VAR(AttributeSubType),
    ZEL_VAR(AttributeCodeVersion), ZEL_VAR(TolvaMove), ZEL_VAR(TolvaMoveNodeList), ZEL_VAR(TolvaExcludeList),
    ZEL_VAR(TolvaInMoveScope), ZEL_VAR(History::LastDiscarded)};

#undef ZEL_ID
#undef ZEL_MSG
#undef ZEL_VAR

// Drops the enumeration's type, so that one loop can serve enumerations of different sizes.
struct StatusTexts {
  ZelImmStr::Handle **handles;
  const char *const *texts;
  unsigned count;
};

template <class Status>
constexpr StatusTexts statusTexts() {
  // Both arrays are declared with _TOTAL_ elements, so this count bounds the handles and the texts
  // alike.
  return {Status::cv_hText, Status::cv_szText, Status::_TOTAL_};
}

// These five enumerations have 13, 9, 3, 3 and 2 texts, so 30 handles are acquired through this
// table.
const StatusTexts cv_statusTexts[] = {statusTexts<ZelLogic::ObservedStatus>(), statusTexts<ZelLogic::BindingStatus>(),
                                      statusTexts<ZelLogic::DesiredStatus>(),
                                      statusTexts<ZelLogic::StartableGroupFlag>(),
                                      statusTexts<ZelLogic::Group::Mode>()};

// Finds the position of a bit in a translation table by exact comparison. With the observed status
// table, 512 gives 6, while the combination 768 (512 + 256) matches no entry and gives 0.
template <std::size_t N>
std::uint32_t ordinalOfBit(const std::uint32_t (&bits)[N], std::uint32_t bit) {
  for (std::uint32_t ordinal = 0; ordinal < N; ++ordinal)
    if (bits[ordinal] == bit) return ordinal;
  // An unknown value cannot be told from a real 0 by the result.
  return 0;
}

// Takes the slot by reference so that it is null afterwards and no stale handle can be compared.
void release(ZelImmStr::Handle *&handle) {
  ZelImmStr::releaseHandle(handle);
  handle = nullptr;
}

}  // namespace

// The texts start out null, so acquireHandles gives these entries an id handle and leaves hText
// null unless szText has been set by then.
ZelLogic::Group::DefaultRequest::Variable ZelLogic::Group::DefaultRequest::cv_vars[cv_uNumOfVars] = {
    {"request/desiredStatus/override", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/autoremove", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/restart", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/restop", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/cmdType/start", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/cmdType/stop", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/cmdParm/start", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/cmdParm/stop", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/agentParms/start", 0, nullptr, nullptr, nullptr},
    {"request/desiredStatus/agentParms/stop", 0, nullptr, nullptr, nullptr}};

// Overwrites each slot without looking at its old content, so it must be paired with
// releaseHandles.
void ZelLogic::acquireHandles() {
  ZelImmStr::Dictionary &dictionary = ZelStructure::current->dictionary();
  for (const Entry &entry : cv_names) *entry.slot = dictionary.acquireHandle(entry.text);
  for (const Entry &entry : cv_variables) *entry.slot = ZelVariable::acquireHandle(entry.text);
  for (const StatusTexts &status : cv_statusTexts)
    for (unsigned ordinal = 0; ordinal < status.count; ++ordinal)
      status.handles[ordinal] = dictionary.acquireHandle(status.texts[ordinal]);
  for (Group::DefaultRequest::Variable &variable : Group::DefaultRequest::cv_vars) {
    variable.hId = ZelVariable::acquireHandle(variable.szId);
    // The text is optional; a null one must not reach the dictionary.
    variable.hText = variable.szText != nullptr ? dictionary.acquireHandle(variable.szText) : nullptr;
  }
}

// Covers the same tables as acquireHandles, so a table added there must be added here too. Code
// that compares against these slots must not run afterwards, because they are all null.
void ZelLogic::releaseHandles() {
  for (Group::DefaultRequest::Variable &variable : Group::DefaultRequest::cv_vars) {
    release(variable.hId);
    release(variable.hText);
  }
  for (const Entry &entry : cv_names) release(*entry.slot);
  for (const Entry &entry : cv_variables) release(*entry.slot);
  for (const StatusTexts &status : cv_statusTexts)
    for (unsigned ordinal = 0; ordinal < status.count; ++ordinal) release(status.handles[ordinal]);
}

// Undefined or combined bits give 0, which is Num::Null.
std::uint32_t ZelLogic::ObservedStatus::bit2num(std::uint32_t bit) { return ordinalOfBit(cv_xlatNum2Bit, bit); }

// Undefined or combined bits give 0, which is Num::None; 0x10000000 gives 8.
std::uint32_t ZelLogic::BindingStatus::bit2num(std::uint32_t bit) { return ordinalOfBit(cv_xlatNum2Bit, bit); }

// The two numberings differ in value and in order: 1 becomes 8 and 2 becomes 4. An automater order
// id must therefore pass through here before it is used as a request order id.
std::uint32_t ZelLogic::AgentRole::GroupAutomater::OrderId::convertToRequestOrderId(std::uint32_t id) {
  switch (id) {
    case MakeAvailable:
      return AgentRequest::DesiredStatus::OrderId::MakeAvailable;
    case MakeUnavailable:
      return AgentRequest::DesiredStatus::OrderId::MakeUnavailable;
    // Unknown ids become Null (0) instead of being passed through, where a 4 or an 8 would be
    // taken for a real request order.
    default:
      return AgentRequest::DesiredStatus::OrderId::Null;
  }
}
