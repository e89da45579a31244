/*
 * Declares a tree of structs that are never more than scopes for static texts, handles and number
 * enumerations. The macros give a struct its text and a null handle; ZelLogic::acquireHandles
 * later fills the handles and releaseHandles sets them back to null, so comparisons are meaningful
 * only between those calls. Status structs also inherit a handle array from ZelLogicStatusTexts,
 * and their getText methods turn a stored value into an ordinal and then into a handle. Adding a
 * name takes two steps: the declaration here and an entry in the matching table of ZelLogic.cpp.
 */
#pragma once
// The engine's fixed vocabulary: the names, variable names, history messages, message ids
// and status values that the engine's own code refers to. Each text has an interned handle,
// filled when the structure is built, so that the code compares handles, not texts.
#include <cstdint>

#include "engine/foundation/ZelImmStr.h"

// Leaves out the last semicolon, which the place of use supplies. The handle is an inline static,
// so all source files that include this header share one slot.
#define ZEL_LOGIC_ID(text)                       \
  static constexpr const char *cv_szId = text; \
  static inline ZelImmStr::Handle *cv_hId = nullptr
// Uses member names other than those of ZEL_LOGIC_ID, so the two kinds cannot be mixed up: ZEL_VAR
// in ZelLogic.cpp compiles only for structs declared with this macro.
#define ZEL_LOGIC_VARIABLE(text)                         \
  static constexpr const char *cv_szVariableId = text; \
  static inline ZelImmStr::Handle *cv_hVariableId = nullptr
// The whole message text is interned, code and wording together, so changing the wording changes
// the handle's text.
#define ZEL_LOGIC_MESSAGE(text)                         \
  static constexpr const char *cv_szMessage = text; \
  static inline ZelImmStr::Handle *cv_hMessage = nullptr

// The texts of a status enumeration by ordinal. getText is checked: a value outside the
// enumeration (as a variable may hold) gives the text "?".
template <class Status, unsigned N>
struct ZelLogicStatusTexts {
  // Also sizes the text and translation tables of the derived struct, so a new status value starts
  // with this number.
  static constexpr unsigned _TOTAL_ = N;
  // The Status parameter gives each enumeration an array of its own. DesiredStatus and
  // StartableGroupFlag both have three texts and would otherwise share one.
  static inline ZelImmStr::Handle *cv_hText[N] = {};
  // Defined after ZelLogic, because it needs cv_hUnknownText from the complete class.
  static ZelImmStr::Handle *textAt(std::uint32_t ordinal);
};

class ZelLogic {
 public:
  // The text of a status value that no enumeration holds.
  static constexpr const char *cv_szUnknownText = "?";
  // Shared by all status enumerations as the result for an ordinal out of range.
  static inline ZelImmStr::Handle *cv_hUnknownText = nullptr;

  // Must run before any handle here is compared or handed out; until then they are null.
  static void acquireHandles();
  // Sets the handles back to null, so they can be acquired again later.
  static void releaseHandles();

  struct Time {
    struct Local { ZEL_LOGIC_ID("ZelLocalTime"); };
  };
  struct Resource {
    struct ZelGlobals { ZEL_LOGIC_ID("ZelGlobals"); };
  };
  struct Relationship {
    struct Subscribe { ZEL_LOGIC_ID("Subscribe"); };
    struct SubscribeEvent { ZEL_LOGIC_ID("SubscribeEvent"); };
    struct Bind { ZEL_LOGIC_ID("bind"); };
    struct Selects { ZEL_LOGIC_ID("Selects"); };
    struct RunsOn { ZEL_LOGIC_ID("RunsOn"); };
    struct Uses { ZEL_LOGIC_ID("Uses"); };
    struct Collocated { ZEL_LOGIC_ID("Collocated"); };
    struct Affinity { ZEL_LOGIC_ID("Affinity"); };
    struct AntiAffinity { ZEL_LOGIC_ID("AntiAffinity"); };
    struct AntiCollocated { ZEL_LOGIC_ID("AntiCollocated"); };
    struct IsStartable { ZEL_LOGIC_ID("IsStartable"); };
    struct DependsOn { ZEL_LOGIC_ID("DependsOn"); };
    struct StartsAfter { ZEL_LOGIC_ID("StartsAfter"); };
    struct StopsAfter { ZEL_LOGIC_ID("StopsAfter"); };
    struct ForceDown { ZEL_LOGIC_ID("ForceDown"); };
    struct IfOnline { ZEL_LOGIC_ID("IfOnline"); };
    struct IfOffline { ZEL_LOGIC_ID("IfOffline"); };
    struct IfNotOnline { ZEL_LOGIC_ID("IfNotOnline"); };
    struct IfNotOffline { ZEL_LOGIC_ID("IfNotOffline"); };
    struct HasMember { ZEL_LOGIC_ID("HasMember"); };
    // The text is not the struct's name: it joins the ids of Bind and HasMember with a slash.
    struct BindHasMember { ZEL_LOGIC_ID("bind/HasMember"); };
    struct HasAlternative { ZEL_LOGIC_ID("HasAlternative"); };
    // Has an id of its own and also encloses Disabled, whose id extends it with a slash.
    struct IsScheduling {
      ZEL_LOGIC_ID("IsScheduling");
      struct Disabled { ZEL_LOGIC_ID("IsScheduling/Disabled"); };
    };
  };
  struct AgentRole {
    struct GroupObserver {
      ZEL_LOGIC_ID("GroupObserver");
      struct OrderId { enum Id : std::uint32_t { StatusUpdate = 1 }; };
    };
    struct GroupAutomater {
      ZEL_LOGIC_ID("GroupAutomater");
      struct OrderId {
        // Not interchangeable with the request order ids below: MakeAvailable is 1 here and 8
        // there.
        enum Id : std::uint32_t { MakeAvailable = 1, MakeUnavailable = 2 };
        // Maps 1 to 8 and 2 to 4; any other id gives the Null order.
        static std::uint32_t convertToRequestOrderId(std::uint32_t id);
      };
    };
  };
  struct AgentRequest {
    static constexpr const char *cv_szVarDefaultRequestLockText = "Default";
    static inline ZelImmStr::Handle *cv_hVarDefaultRequestLockText = nullptr;
    struct DesiredStatus {
      ZEL_LOGIC_ID("desiredStatus");
      // A variable name beside the struct's own id. It has a member name of its own, so
      // ZelLogic.cpp lists it without the macros.
      static constexpr const char *cv_szVarRequestDescriptor = "request/desiredStatus";
      static inline ZelImmStr::Handle *cv_hVarRequestDescriptor = nullptr;
      struct OrderId {
        // The values are single bits but convertToRequestOrderId returns exactly one of them,
        // never a combination.
        enum Id : std::uint32_t { Null = 0, MakeUnavailable = 4, MakeAvailable = 8, MakeAvailableZR = 16 };
      };
    };
  };
  struct History {
    struct ResourceDeleted { ZEL_LOGIC_MESSAGE("ZELL6287I Resource deleted"); };
    struct TakeoverProcess { ZEL_LOGIC_MESSAGE("ZELL6289I Takeover processing"); };
    struct TimerExpired { ZEL_LOGIC_MESSAGE("ZELL6293I Timer expired"); };
    // Unlike its neighbours this is a variable name, so it is listed in the variables table and
    // not among the messages.
    struct LastDiscarded { ZEL_LOGIC_VARIABLE("history/discarded"); };
  };
  // Only the message codes are interned here, as ids; the structs in History intern full message
  // texts.
  struct Message {
    struct RequestSatisfy { ZEL_LOGIC_ID("ZELL6286I"); };
    struct RequestTimeout { ZEL_LOGIC_ID("ZELL6284I"); };
    struct RequestTimeoutCancel { ZEL_LOGIC_ID("ZELL6285I"); };
    struct RequestExpired { ZEL_LOGIC_ID("ZELL6288I"); };
  };
  struct Correlation {
    struct RequiredOnline { ZEL_LOGIC_VARIABLE("correlation/required/online"); };
    struct IsViable { ZEL_LOGIC_VARIABLE("correlation/isViable"); };
  };
  struct AgentComms {
    struct WordEncoding { ZEL_LOGIC_VARIABLE("comms/encoding/word"); };
    struct CharEncoding { ZEL_LOGIC_VARIABLE("comms/encoding/char"); };
  };

  // Bits and ordinals coincide for this status, so it needs no translation table.
  struct DesiredStatus : ZelLogicStatusTexts<DesiredStatus, 3> {
    ZEL_LOGIC_VARIABLE("status/desired");
    struct Bit { enum Value : std::uint32_t { Null = 0, Available = 1, Unavailable = 2 }; };
    struct Num { enum Value : std::uint32_t { Null = 0, Available = 1, Unavailable = 2 }; };
    static constexpr const char *cv_szText[_TOTAL_] = {"Null", "Available", "Unavailable"};
    // Lets 1 and 2 through and turns the rest into Null; 3, both bits together, also gives 0.
    static std::uint32_t bit2num(std::uint32_t bit) { return bit == 1 || bit == 2 ? bit : 0; }
  };
  // A variable holds the bit, while texts are found by ordinal. The Num values, cv_xlatNum2Bit and
  // cv_szText must keep the same order, and a new status goes into the same position of all three.
  struct ObservedStatus : ZelLogicStatusTexts<ObservedStatus, 13> {
    ZEL_LOGIC_VARIABLE("status/observed");
    struct Bit {
      // The values leave a gap between 8 and 256, so an ordinal cannot be worked out by counting
      // shifts.
      enum Value : std::uint32_t {
        Null = 0, Unknown = 1, SysGone = 2, SoftDown = 4, HardDown = 8, Starting = 256, Available = 512,
        Degraded = 1024, Problem = 2048, Stopping = 4096, WasAvailable = 8192, StandBy = 16384, Inhibited = 32768
      };
    };
    struct Num {
      enum Value : std::uint32_t {
        Null, Unknown, SysGone, SoftDown, HardDown, Starting, Available, Degraded, Problem, Stopping,
        WasAvailable, StandBy, Inhibited
      };
    };
    // Indexed by Num: entry 6 is 512, which makes Num::Available and Bit::Available the same
    // status.
    static constexpr std::uint32_t cv_xlatNum2Bit[_TOTAL_] = {0, 1, 2, 4, 8, 256, 512, 1024, 2048, 4096, 8192,
                                                              16384, 32768};
    static constexpr const char *cv_szText[_TOTAL_] = {"Null", "Unknown", "SysGone", "SoftDown", "HardDown",
                                                       "Starting", "Available", "Degraded", "Problem", "Stopping",
                                                       "WasAvailable", "StandBy", "Inhibited"};
    static std::uint32_t bit2num(std::uint32_t bit);
    // Takes a bit, not a Num: 512 gives "Available", but Num::Available (6) matches no bit and
    // gives "Null". Since bit2num stays within the table, an undefined bit is shown as "Null" and
    // not as "?".
    static ZelImmStr::Handle *getText(std::uint32_t bit) { return textAt(bit2num(bit)); }
  };
  // Follows the same scheme as ObservedStatus, with texts reachable by ordinal as well as by bit.
  struct BindingStatus : ZelLogicStatusTexts<BindingStatus, 9> {
    ZEL_LOGIC_VARIABLE("status/binding");
    struct Bit {
      enum Value : std::uint32_t {
        None = 0, Unbound = 1, Bound = 2, Unwanted = 4, Unbindable = 8, Sacrificed = 16, Sacrifical = 32,
        Waiting = 64, Excluded = 0x10000000
      };
    };
    struct Num {
      enum Value : std::uint32_t { None, Unbound, Bound, Unwanted, Unbindable, Sacrificed, Sacrifical, Waiting, Excluded };
    };
    // The last entry breaks the run of doubling values, so 0x10000000 has ordinal 8.
    static constexpr std::uint32_t cv_xlatNum2Bit[_TOTAL_] = {0, 1, 2, 4, 8, 16, 32, 64, 0x10000000};
    static constexpr const char *cv_szText[_TOTAL_] = {"None", "Unbound", "Bound", "Unwanted", "Unbindable",
                                                       "Sacrificed", "Sacrifical", "Waiting", "Excluded"};
    static std::uint32_t bit2num(std::uint32_t bit);
    // The argument's type picks the overload, so a Num must keep its enumeration type.
    // Num::Waiting gives "Waiting", but the same 7 as a plain integer is taken as a bit, matches
    // none and gives "None".
    static ZelImmStr::Handle *getText(Num::Value num) { return textAt(num); }
    // A Bit value converts to the integer and lands here: 64 becomes ordinal 7, "Waiting".
    static ZelImmStr::Handle *getText(std::uint32_t bit) { return textAt(bit2num(bit)); }
  };
  // Has no texts, and therefore no entry in the status table of ZelLogic.cpp. Bit and Num part at
  // Inhibited, which is 4 as a bit and 3 as an ordinal.
  struct StartableStatus {
    ZEL_LOGIC_VARIABLE("status/startable");
    struct Bit { enum Value : std::uint32_t { Null = 0, Yes = 1, No = 2, Inhibited = 4 }; };
    struct Num { enum Value : std::uint32_t { Null, Yes, No, Inhibited, _TOTAL_ }; };
  };
  struct StartableGroupFlag : ZelLogicStatusTexts<StartableGroupFlag, 3> {
    ZEL_LOGIC_VARIABLE("group/flag/startable");
    // Zero means startable here, not "no value" as in the Null of other enumerations.
    struct Bit { enum Value : std::uint32_t { Yes = 0, Inhibited = 1, Broken = 2 }; };
    static constexpr const char *cv_szText[_TOTAL_] = {"Group is startable", "Group start is inhibited",
                                                       "Group is broken. Automation role(s) not found."};
    // The values 0 to 2 are used directly as ordinals, so a combination such as 3 gives "?".
    static ZelImmStr::Handle *getText(std::uint32_t bit) { return textAt(bit); }
  };
  struct FailedGroupFlag { ZEL_LOGIC_VARIABLE("group/flag/failed"); };
  struct ResourceNature { ZEL_LOGIC_VARIABLE("resource/nature"); };
  struct ResourceDisallowed { ZEL_LOGIC_VARIABLE("resource/disallowed"); };
  struct ResourceControllable { ZEL_LOGIC_VARIABLE("correlation/resource/controllable"); };
  struct ResourceInitialEvent { ZEL_LOGIC_VARIABLE("resource/initial/event"); };
  struct BindingPriority { ZEL_LOGIC_VARIABLE("group/priority"); };
  struct BindingConstraint { ZEL_LOGIC_VARIABLE("group/constraint"); };
  struct BindingPolicy { ZEL_LOGIC_VARIABLE("policy/selection"); };
  struct BindingMandatory { ZEL_LOGIC_VARIABLE("resource/mandatory"); };
  struct UsageLimit { ZEL_LOGIC_VARIABLE("usage/limit"); };
  struct UsageCount { ZEL_LOGIC_VARIABLE("usage/count"); };
  struct ExcludedFlag { ZEL_LOGIC_VARIABLE("flag/excluded"); };
  struct ChosenFlag { ZEL_LOGIC_VARIABLE("flag/chosen"); };
  struct AutomationFlag { ZEL_LOGIC_VARIABLE("correlation/flag/automation"); };
  struct ExternalStartFlag { ZEL_LOGIC_VARIABLE("flag/external/start"); };
  struct ExternalStopFlag { ZEL_LOGIC_VARIABLE("flag/external/stop"); };
  struct SuspendedRegistrationFlag { ZEL_LOGIC_VARIABLE("flag/suspended/registration"); };
  struct TolvaConfigPointer { ZEL_LOGIC_VARIABLE("config/pointer"); };
  struct TolvaMembersUnbound { ZEL_LOGIC_VARIABLE("%fd:membersUnbound"); };
  struct Group {
    struct PriorityToStart { ZEL_LOGIC_VARIABLE("group/priority/toStart"); };
    struct Mode : ZelLogicStatusTexts<Mode, 2> {
      ZEL_LOGIC_VARIABLE("group/mode");
      struct Bit { enum Value : std::uint32_t { Normal = 0, Recovery = 1 }; };
      static constexpr const char *cv_szText[_TOTAL_] = {"Normal operation", "In recovery mode"};
      // The value is the ordinal: 0 and 1 have texts and anything higher gives "?".
      static ZelImmStr::Handle *getText(std::uint32_t bit) { return textAt(bit); }
    };
    struct Nature { ZEL_LOGIC_VARIABLE("group/nature"); };
    struct Passive { ZEL_LOGIC_VARIABLE("group/passive"); };
    struct DefaultRequest {
      // A row of the default request table: constant id, optional text and the handles interned
      // from both.
      struct Variable {
        const char *szId;
        std::uint32_t uNumber;
        // May be null; hText is then null as well.
        const char *szText;
        ZelImmStr::Handle *hId;
        ZelImmStr::Handle *hText;
      };
      // Must match the number of rows in ZelLogic.cpp. With fewer rows the remaining ones would
      // have a null szId, which acquireHandles would still pass on.
      static constexpr std::uint32_t cv_uNumOfVars = 10;
      // Not constant, because acquireHandles and releaseHandles write the handles into the rows.
      static Variable cv_vars[cv_uNumOfVars];
    };
  };
  struct AttributeDescription { ZEL_LOGIC_VARIABLE("attribute/description"); };
  struct AttributeCategory { ZEL_LOGIC_VARIABLE("attribute/category"); };
  struct AttributeSubType { ZEL_LOGIC_VARIABLE("attribute/subtype"); };
  struct AttributeCodeVersion { ZEL_LOGIC_VARIABLE("attribute/code/version"); };
  struct TolvaMove { ZEL_LOGIC_VARIABLE("request/desiredMove"); };
  struct TolvaMoveNodeList { ZEL_LOGIC_VARIABLE("request/desiredMove/nodelist"); };
  struct TolvaExcludeList { ZEL_LOGIC_VARIABLE("resource/exclude/list"); };
  struct TolvaInMoveScope { ZEL_LOGIC_VARIABLE("correlation/in/move/scope"); };
};

template <class Status, unsigned N>
ZelImmStr::Handle *ZelLogicStatusTexts<Status, N>::textAt(std::uint32_t ordinal) {
  // The ordinal is unsigned, so this one comparison covers the whole range. Before acquireHandles
  // has run, both branches give null.
  return ordinal < N ? cv_hText[ordinal] : ZelLogic::cv_hUnknownText;
}

#undef ZEL_LOGIC_ID
#undef ZEL_LOGIC_VARIABLE
#undef ZEL_LOGIC_MESSAGE
