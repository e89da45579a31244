// Handles and roles: which handles may fill which role and which model object they name,
// and the existence test by the daemon's lists and by WQT with its outcomes.
#include "daemon/cluster/testing/ClusterFixture.h"
#include "daemon/model/ResBase.h"
#include "daemon/model/Resource.h"

namespace cluster_unit {
namespace {

// The handle is only built here; nothing is added to the server or to a list. A handle such as
// handleOf(RG_ID, 9) names no object until a test gives it to one.
zv_resource_handle_t handleOf(wqt_resource_class_id_t classId, uint32_t serial) {
  zv_resource_handle_t handle{};
  cu_make_rsrc_hndl_1(classId, 0, 0, serial, &handle);
  return handle;
}

class HandleValidation : public ClusterFixture {
 protected:
  void SetUp() override {
    // This is the one member resource the tests put on the server, so it is the handle for which
    // the existence test must get a good answer.
    app = server.addResource("VEK.App", "node1", {attr("Name", WqtValue::of_text("a"))});
    start();
    readClasses();
    tolva->setTOLVAclass(LISTNODE, NODE_ID);
  }
  void TearDown() override {
    // The vector does not say which list an object joined, so each is taken out of all four before
    // it is deleted. Deleting first would leave a dangling pointer in a list.
    for (ResBase *object : owned) {
      for (Lists list : {LISTRG, LISTMGDRSRC, LISTEQU, LISTNODE}) tolva->removeThis(list, object);
      delete object;
    }
  }
  // A model object of a list, with a handle.
  ResBase *object(Lists list, const zv_resource_handle_t &handle) {
    auto *o = new ResBase(nullptr);
    o->rsrcHndl = handle;
    tolva->enqueue(list, o);
    owned.push_back(o);
    return o;
  }

  // A member resource of LISTMGDRSRC: managed when it has the handle of its definition.
  ResBase *member(const zv_resource_handle_t &handle, bool managed) {
    // The definition handle takes over id[3] of the member's handle under another class. It is
    // passed only for a managed member; a null pointer in its place makes an unmanaged one. Unlike
    // object(), nothing is enqueued here: that is left to the constructor.
    const zv_resource_handle_t definition = handleOf(MGDRSRC_ID, handle.id[3]);
    auto *o = new Resource(tolva->modelHost(), nullptr, managed ? &definition : nullptr, &handle, 1, nullptr,
                           RESOURCE, nullptr, false, ANYPOLICY, nullptr, nullptr);
    owned.push_back(o);
    return o;
  }

  zv_resource_handle_t app{};
  std::vector<ResBase *> owned;
};

TEST_F(HandleValidation, RolesByClassAndTheObjectsHandlesName) {
  ResBase *group = object(LISTRG, handleOf(RG_ID, 1));
  ResBase *equivalency = object(LISTEQU, handleOf(EQU_ID, 2));
  ResBase *plain = member(handleOf(APP_ID, 3), false);
  ResBase *managed = member(handleOf(APP_ID, 4), true);
  const zv_resource_handle_t absentGroup = handleOf(RG_ID, 9), unknownApp = handleOf(APP_ID, 9),
                             sensor = handleOf(SENSOR_ID, 9), depends = handleOf(DEPENDS_ID, 9),
                             node = handleOf(NODE_ID, 7), mgdRsrc = handleOf(MGDRSRC_ID, 9);
  // The node is not put in `owned`, so TearDown does not know it and the test has to delete it
  // itself at the end.
  Node *nodeObject = new Node(tolva->modelHost(), "node7", 7, 0x1007, &node, nullptr);

  // Validity and the object found are separate results. An absent group is valid with a null
  // object, while an unmanaged resource as source is refused although its object is returned.
  const struct {
    const char *what;
    zv_resource_handle_t handle;
    ResKind role;
    bool valid;
    ResBase *object;
  } cases[] = {
      {"a group for a resource", group->rsrcHndl, RESOURCE, true, group},
      {"a group that does not exist", absentGroup, RESOURCE, true, nullptr},
      {"an equivalency as target", equivalency->rsrcHndl, TGTMBR, true, equivalency},
      {"an unknown member resource", unknownApp, RESOURCE, true, nullptr},
      {"a resource that is not managed as source", plain->rsrcHndl, SOURCE, false, plain},
      {"a resource that is not managed as target", plain->rsrcHndl, TGTMBR, true, plain},
      {"a managed resource as resource", managed->rsrcHndl, RESOURCE, false, managed},
      {"a managed resource as equivalency member", managed->rsrcHndl, EQUMBR, false, nullptr},
      {"a managed resource as source", managed->rsrcHndl, SOURCE, true, managed},
      {"a node as equivalency member", node, EQUMBR, true, nodeObject},
      {"a class without control interface as target", sensor, TGTMBR, true, nullptr},
      {"a class with DependsOn as member", depends, EQUMBR, false, nullptr},
      {"the managed-resource class as target", mgdRsrc, TGTMBR, false, nullptr},
      {"no role", unknownApp, NODE, false, nullptr},
  };
  for (const auto &c : cases) {
    // The impossible pointer value 1 shows whether the call writes its result. A call that left
    // `found` alone would fail even the cases that expect nullptr.
    ResBase *found = reinterpret_cast<ResBase *>(1);
    EXPECT_EQ(tolva->isValidRHforKind(&c.handle, c.role, found, true), c.valid) << c.what;
    EXPECT_EQ(found, c.object) << c.what;
  }
  // The same sensor handle is accepted as TGTMBR in the table. As RESOURCE it raises an error
  // instead of returning false, which the table has no column for.
  EXPECT_NE(raised([&] {
              ResBase *found = nullptr;
              tolva->isValidRHforKind(&sensor, RESOURCE, found, true);
            }).find("3174-103"),
            std::string::npos)
      << "a source or resource needs a control interface";
  nodeObject->deleteSelf();
}

TEST_F(HandleValidation, ExistenceOutcomes) {
  const zv_resource_handle_t ownGroup = object(LISTRG, handleOf(RG_ID, 1))->rsrcHndl;
  const zv_resource_handle_t missingGroup = handleOf(RG_ID, 2), missingApp = handleOf(APP_ID, 77),
                             unknownClass = handleOf(0x7777, 1);
  // `asked` tells a verdict from the daemon's own lists from one that needed the server:
  // missingGroup is refused without a request. Relaxing suppresses the message but not `gone`, as
  // the last two cases show.
  const struct {
    const char *what;
    std::vector<zv_resource_handle_t> handles;
    bool relax;
    const char *message;  // raised, or "" for none
    bool gone;
    bool asked;
  } cases[] = {
      {"own objects only", {ownGroup}, false, "", false, false},
      {"an own-class handle without object", {missingGroup}, false, "3174-021", false, false},
      {"the same, relaxed", {missingGroup}, true, "", false, false},
      {"a class the daemon does not know", {unknownClass}, false, "3174-105", false, false},
      {"an existing member resource", {app}, false, "", false, true},
      {"a member resource that is gone", {app, missingApp}, false, "3174-102", true, true},
      {"the same, relaxed", {app, missingApp}, true, "", true, true},
  };
  for (const auto &c : cases) {
    // The request count grows over the whole test, so each case compares it with its own starting
    // value.
    const size_t before = server.requestCount();
    bool gone = false;
    const std::string message = raised([&] {
      tolva->validateRsrcRH(c.handles.data(), static_cast<uint32_t>(c.handles.size()), c.relax, gone);
    });
    if (*c.message) {
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    } else {
      EXPECT_EQ(message, "") << c.what;
    }
    // When an error is expected and `gone` is not, as for 3174-021 and 3174-105, the flag is left
    // unchecked.
    if (!*c.message || c.gone) {
      EXPECT_EQ(gone, c.gone) << c.what;
    }
    EXPECT_EQ(server.requestCount() > before, c.asked) << c.what;
  }
  // In the failing array app comes first and missingApp second, so recording by position instead
  // of by the handle in the answer would mark the wrong one.
  EXPECT_TRUE(tolva->doesNotExist(missingApp)) << "the handle the answer names is recorded as gone";
  EXPECT_FALSE(tolva->doesNotExist(app)) << "not the first handle of the array";
}

TEST_F(HandleValidation, NoAnswerIn30SecondsRaises019AndTheLateAnswerIsDropped) {
  server.holdAnswers(true);
  std::string message;
  timeOut(
      [&] {
        bool gone = false;
        message = raised([&] { tolva->validateRsrcRH(&app, 1, false, gone); });
      },
      30);
  EXPECT_NE(message.find("3174-019"), std::string::npos) << message;
  // The held answer is let go only after the validation has raised. By then the `gone` it was
  // called with is out of scope, so the late answer must not be written there.
  server.releaseHeld();
  // A later validation works: the late answer neither blocked nor disturbed the dispatch.
  server.holdAnswers(false);
  // Starting from true makes the expected false prove that the call has set the flag.
  bool gone = true;
  EXPECT_EQ(raised([&] { tolva->validateRsrcRH(&app, 1, false, gone); }), "");
  EXPECT_FALSE(gone);
}

}  // namespace
}  // namespace cluster_unit
