// Events of every shape reach the eight event callbacks: attributes missing, of other data
// types or empty, node ids none or many, a resource type out of range, error events and a
// class the daemon does not know. Each gives its one effect and error, and nothing is read
// as what it is not (run under the address sanitizer too).
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "daemon/cluster/internal/RsrcCallbacks.h"
#include "daemon/cluster/internal/SlctCallbacks.h"
#include "daemon/cluster/testing/ClusterFixture.h"
#include "daemon/model/Resource.h"
#include "platform/wqt/RMACResponses.h"
#include "platform/wqt/WqtErrors.h"

namespace cluster_unit {
namespace {

using dorv_wqt::WqtEvent;

// The order matters: the four selection kinds come after the four resource kinds, and a later test
// picks the event's handle with `kind >= Callback::SLCT_OP`.
enum class Callback { OP, CONFIG, MOVE, QUORUM, SLCT_OP, SLCT_CONFIG, SLCT_MOVE, SLCT_QUORUM };

// The callback gets the same owner and bundle whatever its kind, so one delivery helper can serve
// all eight. The null return is reached only by a value outside the enumerators.
std::shared_ptr<EventCallback> callbackOf(Callback kind, Resource *resource, const ConditionBundlePtr &bundle) {
  switch (kind) {
    case Callback::OP: return std::make_shared<RsrcOpStateCbk>(resource, bundle, nullptr);
    case Callback::CONFIG: return std::make_shared<RsrcConfigChgCbk>(resource, bundle, nullptr);
    case Callback::MOVE: return std::make_shared<RsrcMoveStateCbk>(resource, bundle, nullptr);
    case Callback::QUORUM: return std::make_shared<RsrcOpQuorumStateCbk>(resource, bundle, nullptr);
    case Callback::SLCT_OP: return std::make_shared<SlctOpStateCbk>(resource, bundle, nullptr);
    case Callback::SLCT_CONFIG: return std::make_shared<SlctConfigChgCbk>(resource, bundle, nullptr);
    case Callback::SLCT_MOVE: return std::make_shared<SlctMoveStateCbk>(resource, bundle, nullptr);
    case Callback::SLCT_QUORUM: return std::make_shared<SlctOpQuorumStateCbk>(resource, bundle, nullptr);
  }
  return nullptr;
}

std::string nameOf(Resource &resource) {
  // The caller owns the returned C string and must release it with free. It is copied first, and a
  // null name becomes an empty string, so the result can be compared directly.
  char *name = resource.getName(false);
  std::string kept = name != nullptr ? name : "";
  std::free(name);
  return kept;
}

class HostileEvents : public ClusterFixture {
 protected:
  HostileEvents() {
    app = server.addResource("VEK.App", "node1", {attr("Name", WqtValue::of_text("web"))});
    member = server.addResource("VEK.App", "node1", {attr("Name", WqtValue::of_text("m"))});
    const zv_resource_handle_t nodeHandle = addNode(1);
    start();
    // The model node carries the same id, NODE1, that onNode1 puts into its events. With another
    // value here those events would name a node the daemon does not know.
    new Node(tolva->modelHost(), "node1", 1, NODE1, &nodeHandle, nullptr);
    readClasses();
    info = tolva->getClsInfo(APP_ID);
    ClassInfo *asked = nullptr;
    tolva->getRsrcClsAttr(APP_ID, asked, false);
    // Only the class differs from app, so an event with this handle can fail on nothing but its
    // class.
    unknown = app;
    unknown.class_id = 0x99;
    aggregate = app;
    // The exclusive or with a nonzero value is certain to change the word, whatever id the server
    // gave: 0x12 would become 0xed. The aggregate therefore never equals app.
    aggregate.id[0] ^= 0xff;
    // Copied after the change above, blank differs from aggregate in its header alone. A different
    // outcome for the two comes from the header.
    blank = aggregate;
    blank.header = 0;
  }
  // A fixed resource's immediate event on node1, naming `handle` as its aggregate.
  static std::vector<WqtAttr> onNode1(const zv_resource_handle_t &handle) {
    zv_value_t value{};
    // The value points at the caller's handle and makes no copy here, so the handle has to outlive
    // its use. The callers pass fixture members and the library's invalid handle. The cast only
    // drops const for the field's type.
    value.handle = const_cast<zv_resource_handle_t *>(&handle);
    return {attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FIXED)),
            attr("NodeIDs", WqtValue::of_uint64_array({NODE1})),
            attr("AggregateResource", WqtValue(ZV_RSRC_HANDLE_PTR, value))};
  }
  static constexpr uint64_t NODE1 = 0x1001;
  ~HostileEvents() override {
    // The loop runs over a snapshot because deleteSelf can change the list itself. It sweeps up
    // objects that a test left behind, before the base fixture is torn down.
    for (ResBase *object : tolva->snapshot(LISTMGDRSRC)) object->deleteSelf();
  }
  // A new owner "web", floating, of the class VEK.App.
  Resource *makeOwner() {
    // Nobody holds this object for the test: it is found again through LISTMGDRSRC and deleted by
    // the sweep there. The name and type set below are the starting values that the cases compare
    // with.
    auto *owner = new Resource(host.modelHost(), "g", nullptr, &app, 1, info, RESOURCE, nullptr, false, ANYPOLICY,
                               nullptr, nullptr);
    owner->setName("web");
    owner->setType(WQT_TYPE_FLOATING);
    return owner;
  }
  // The event as the first call of a new callback of `kind` for `owner`; the callback
  // counted its bundle down.
  std::shared_ptr<EventCallback> deliverFirst(Callback kind, Resource *owner, dorv_wqt::WqtEvent event) {
    const ConditionBundlePtr bundle = ConditionBundle::make();
    // The count has to be 1 before the callback runs, so that its first call can bring it to 0.
    // This is checked for error events and malformed ones too, since a missing countdown would
    // leave a waiter on the bundle waiting.
    setCountOf(*bundle, 0, 1);
    std::shared_ptr<EventCallback> callback = callbackOf(kind, owner, bundle);
    // The response ends with this function while the callback is handed back, so the caller can
    // read the error it kept but must not expect the event to be there still.
    RMACEventResponseV1 response;
    response.setEvent(std::move(event));
    callback->handleCallback(&response);
    EXPECT_EQ(countOf(*bundle, 0), 0) << "the first call counts down";
    return callback;
  }
  static std::string errorOf(const EventCallback &callback) {
    return callback.getError() != nullptr ? errorText(callback.getError()) : "";
  }

  zv_resource_handle_t app{}, member{}, unknown{}, aggregate{}, blank{};
  ClassInfo *info = nullptr;
};

struct Case {
  const char *name;
  Callback callback;
  mc_event_flags_t flags;
  uint32_t errnum;  // of an error event (0: none)
  // ofUnknownClass is looked at first, then ofMember; with both false the event is about app, the
  // owner's own resource.
  bool ofUnknownClass, ofMember;
  std::vector<WqtAttr> attrs;
  const char *error;  // the first call's error message starts with it ("": none)
  // The second argument is the owner's member for the `member` handle, or null if the event made
  // none. An empty function means that the error text is the only thing checked.
  std::function<bool(Resource &owner, Resource *member)> holds;
};

TEST_F(HostileEvents, EveryShapeOfEventHasItsOneEffect) {
  // The fixture makes a node for NODE1 only, so neither this id nor the next one, 0x7778, belongs
  // to a known node.
  const uint64_t noNode = 0x7777;
  // This compares with the state of a new owner: operational state unknown, the name "web" and
  // still valid. An ignored event has to leave all three.
  auto unchanged = [](Resource &owner, Resource *) {
    return owner.getResState() == WQT_OPSTATE_UNKNOWN && nameOf(owner) == "web" && owner.isValid();
  };
  auto noMember = [](Resource &, Resource *made) { return made == nullptr; };
  // The search goes through the daemon's whole list and not the owner's members, because an
  // aggregate is looked for here by its own handle.
  auto made = [&](const zv_resource_handle_t &handle) { return tolva->findRsrcByRH(LISTMGDRSRC, &handle); };
  // The fixed-resource cases show the order of the checks. Two unknown ids give 3174-109, so the
  // number of ids is judged before the nodes are looked up; one unknown id gets past that and
  // gives 3174-107. A single id in a 32-bit array also gives 3174-109, as the element type has to
  // fit. MC_ERR_NO_MATCH is no error for a registration, while MC_ERR_UNKNOWN_RESOURCE gives
  // 3174-022 and, for the owner's own OP and CONFIG events, makes the owner invalid.
  const Case cases[] = {
      {"op state as text", Callback::OP, 0, 0, false, false, {attr("OpState", WqtValue::of_text("1"))}, "", unchanged},
      {"op state missing", Callback::OP, 0, 0, false, false, {}, "", unchanged},
      {"op state taken", Callback::OP, 0, 0, false, false, {attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_ONLINE))},
       "", [](Resource &owner, Resource *) { return owner.getResState() == WQT_OPSTATE_ONLINE; }},
      {"type 5", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false, {attr("ResourceType", WqtValue::of_uint32(5))},
       "3174-106", nullptr},
      {"type as text", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false,
       {attr("ResourceType", WqtValue::of_text("0"))}, "",
       [](Resource &owner, Resource *) { return owner.getType() == WQT_TYPE_FLOATING; }},
      {"fixed without node ids", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false,
       {attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FIXED))}, "3174-109", nullptr},
      {"fixed with empty node ids", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false,
       {attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FIXED)), attr("NodeIDs", WqtValue::of_uint64_array({}))},
       "3174-109", nullptr},
      {"fixed on two nodes", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false,
       {attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FIXED)),
        attr("NodeIDs", WqtValue::of_uint64_array({noNode, noNode + 1}))},
       "3174-109", nullptr},
      {"fixed node ids of 32 bits", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false,
       {attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FIXED)), attr("NodeIDs", WqtValue::of_uint32_array({1}))},
       "3174-109", nullptr},
      {"fixed on no known node", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false,
       {attr("ResourceType", WqtValue::of_uint32(WQT_TYPE_FIXED)),
        attr("NodeIDs", WqtValue::of_uint64_array({noNode}))},
       "3174-107", nullptr},
      {"fixed with a blank aggregate", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false, onNode1(blank), "",
       [&](Resource &owner, Resource *) { return owner.getNode() != nullptr && made(blank) == nullptr; }},
      {"fixed with the invalid aggregate", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false,
       onNode1(*cu_ptr_invld_rsrc_hndl_1), "",
       [&](Resource &owner, Resource *) {
         // The node is expected to be set although no aggregate is made: an unusable aggregate is
         // passed over without giving up the rest of the event.
         return owner.getNode() != nullptr && made(*cu_ptr_invld_rsrc_hndl_1) == nullptr;
       }},
      {"fixed with an unknown aggregate", Callback::OP, MC_EVENT_IMMED_EVAL, 0, false, false, onNode1(aggregate), "",
       [&](Resource &owner, Resource *) { return owner.getNode() != nullptr && made(aggregate) != nullptr; }},
      {"op error", Callback::OP, 0, MC_ERR_UNKNOWN_RESOURCE, false, false, {}, "3174-022",
       [](Resource &owner, Resource *) { return !owner.isValid(); }},
      {"rename as number", Callback::CONFIG, 0, 0, false, false, {attr("Name", WqtValue::of_uint32(7))}, "", unchanged},
      {"rename", Callback::CONFIG, 0, 0, false, false, {attr("Name", WqtValue::of_text("renamed"))}, "", nullptr},
      {"rename while immediate", Callback::CONFIG, MC_EVENT_IMMED_EVAL, 0, false, false,
       {attr("Name", WqtValue::of_text("renamed"))}, "", unchanged},
      {"config of no match", Callback::CONFIG, 0, MC_ERR_NO_MATCH, false, false, {}, "", nullptr},
      {"config error", Callback::CONFIG, 0, MC_ERR_UNKNOWN_RESOURCE, false, false, {}, "3174-022",
       [](Resource &owner, Resource *) { return !owner.isValid(); }},
      {"move state as number", Callback::MOVE, 0, 0, false, false, {attr("MoveState", WqtValue::of_uint32(1))}, "",
       unchanged},
      {"quorum state as text", Callback::QUORUM, 0, 0, false, false, {attr("OpQuorumState", WqtValue::of_text("0"))},
       "", unchanged},
      {"selected of an unknown class", Callback::SLCT_OP, MC_EVENT_IMMED_EVAL, 0, true, false,
       {attr("OpState", WqtValue::of_uint32(WQT_OPSTATE_ONLINE))}, "3174-006", noMember},
      {"selection of nothing", Callback::SLCT_OP, MC_EVENT_IMMED_EVAL, MC_ERR_NO_MATCH, false, true, {}, "", noMember},
      {"selection refused", Callback::SLCT_CONFIG, 0, MC_ERR_UNKNOWN_RESOURCE, false, true, {}, "3174-022", noMember},
      {"selected with values of other types", Callback::SLCT_OP, MC_EVENT_IMMED_EVAL, 0, false, true,
       {attr("OpState", WqtValue::of_text("1")), attr("NodeIDs", WqtValue::of_uint32_array({1, 2})),
        attr("ResourceType", WqtValue::of_text("0"))},
       "3174-107",
       [](Resource &, Resource *made) { return made != nullptr && made->getResState() == WQT_OPSTATE_UNKNOWN; }},
      {"selected config of a stranger", Callback::SLCT_CONFIG, 0, 0, false, true,
       {attr("Name", WqtValue::of_text("other"))}, "", noMember},
      {"selected move state as text", Callback::SLCT_MOVE, 0, 0, false, true,
       {attr("MoveState", WqtValue::of_text(""))}, "", noMember},
      {"selected quorum state missing", Callback::SLCT_QUORUM, 0, 0, false, true, {}, "", noMember},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new owner, so a state, name or lost validity from one case cannot reach the
    // next.
    Resource *owner = makeOwner();
    WqtEvent event;
    event.flags = c.flags;
    event.error = {c.errnum, c.errnum != 0 ? "refused by the test" : ""};
    event.handle = c.ofUnknownClass ? unknown : c.ofMember ? member : app;
    // The attributes are copied because the table is const; the event itself is then moved into
    // the response.
    event.attrs = c.attrs;
    std::shared_ptr<EventCallback> callback = deliverFirst(c.callback, owner, std::move(event));
    const std::string error = errorOf(*callback);
    // The empty string is a prefix of every text, so a prefix test alone would let an unexpected
    // error pass. Cases without an error therefore ask for an empty text, the others for one that
    // starts with the number.
    EXPECT_TRUE(*c.error == '\0' ? error.empty() : error.rfind(c.error, 0) == 0) << error;
    auto *made = static_cast<Resource *>(owner->findMbrByRH(&member));
    if (c.holds) {
      EXPECT_TRUE(c.holds(*owner, made));
    }
    // The callback was given the owner and lives to the end of this pass, longer than the owner.
    // It is made inert before the owner is deleted, so that it does not work on a freed object.
    callback->makeInert();
    // This deletes the owner together with members and aggregates the event created. `made` points
    // to one of them, so it may not be used below this line.
    for (ResBase *object : tolva->snapshot(LISTMGDRSRC)) object->deleteSelf();
  }
}

// An error event of a move-state or quorum-state registration counts as the registration's
// error from code level 1.2.0.0 on and is only traced below it; those of the operational
// state and of the configuration always count.
TEST_F(HostileEvents, ErrorEventsOfMoveAndQuorumStateCountFromCodeLevel120) {
  // The code level is a global variable, so it is saved here and put back at the end; otherwise
  // later tests in the same process would run at the last level of the loop.
  const uint32_t saved = gActiveTOLVA_VN;
  for (const uint32_t level : {0x01010000u, 0x01020000u}) {
    gActiveTOLVA_VN = level;
    for (const Callback kind : {Callback::OP, Callback::CONFIG, Callback::MOVE, Callback::QUORUM, Callback::SLCT_OP,
                                Callback::SLCT_CONFIG, Callback::SLCT_MOVE, Callback::SLCT_QUORUM}) {
      SCOPED_TRACE(testing::Message() << "level " << std::hex << level << " callback " << static_cast<int>(kind));
      // These four kinds must report the error at both levels. The other four depend on the level,
      // so of the sixteen passes twelve expect an error and four expect none.
      const bool always = kind == Callback::OP || kind == Callback::CONFIG || kind == Callback::SLCT_OP ||
                          kind == Callback::SLCT_CONFIG;
      WqtEvent event;
      event.error = {MC_ERR_UNKNOWN_RESOURCE, "refused by the test"};
      // A selection's event names the member, a resource's event the owner's own handle.
      event.handle = kind >= Callback::SLCT_OP ? member : app;
      std::shared_ptr<EventCallback> callback = deliverFirst(kind, makeOwner(), std::move(event));
      const std::string error = errorOf(*callback);
      if (always || level >= 0x01020000u) {
        EXPECT_EQ(error.rfind("3174-022", 0), 0u) << error;
        // The message must carry the text that came with the event as well as the daemon's number,
        // so the reason given by the server is not lost.
        EXPECT_NE(error.find("refused by the test"), std::string::npos) << error;
      } else {
        EXPECT_EQ(error, "");
      }
      callback->makeInert();
      // The owner was made inside the call above and no pointer to it was kept, so the list is the
      // only way to reach and delete it.
      for (ResBase *object : tolva->snapshot(LISTMGDRSRC)) object->deleteSelf();
    }
  }
  gActiveTOLVA_VN = saved;
}

}  // namespace
}  // namespace cluster_unit
