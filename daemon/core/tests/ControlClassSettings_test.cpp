// The control class's settings over a real registry on a lone master: reads, the value rules
// and the per-value errors of a change, the settings applied to the central object, the
// quorum exception, redirection, notification and monitoring, the settings read at start-up
// and the defaults written at the end of a replacement.
#include <algorithm>

#include "daemon/core/internal/TOLVAHost.h"
#include "daemon/core/tests/ControlClassFixture.h"
#include "daemon/peer/ReplaceConfig.h"
#include "daemon/support/Worker.h"
#include "platform/base/VirtualClock.h"

using namespace control_test;

// Three ids give three answers, errors first: the repeated TimeOut, then the unknown id 9, and
// last the single TimeOut value. The remaining reads pin the defaults of an untouched registry.
TEST_F(ControlClass, AReadAnswersEachIdOnceAndItsErrorsPerId) {
  std::vector<RMAnswer> answers = get({CTRL_TIME_OUT, CTRL_TIME_OUT, 9});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(message(answers[0]), "3174-002 Attribute \"TimeOut\" appears in request more than once.\n");
  EXPECT_EQ(answers[1].attributeId, 9);
  EXPECT_EQ(answers[1].errorId(), RM_ERR_ATTR_RANGE);
  ASSERT_EQ(answers[2].values.count(), 1u);
  EXPECT_EQ(answers[2].values[0].value.u32, 60u);
  EXPECT_EQ(text(CTRL_ENABLE_PUBLISHER), "WQT");
  EXPECT_EQ(number(CTRL_RETRY_COUNT), 3u);
  EXPECT_EQ(number(CTRL_RESTART_TIME_OUT), 5u);
  EXPECT_EQ(number(CTRL_AUTOMATION), 1u);
}

// The cases sit on both sides of the limits: TimeOut takes 1 and 360 but not 0 or 361, RetryCount
// takes 10 but not 0 or 11, and RestartTimeOut takes 2 but not 1 or 361.
TEST_F(ControlClass, ValueRulesRefuseOutOfRangeValuesAndChangeNothing) {
  const struct {
    int32_t id;
    uint32_t value;
    bool accepted;
  } cases[] = {
      {CTRL_TIME_OUT, 0, false},         {CTRL_TIME_OUT, 361, false},       {CTRL_TIME_OUT, 1, true},
      {CTRL_TIME_OUT, 360, true},        {CTRL_RETRY_COUNT, 0, false},      {CTRL_RETRY_COUNT, 11, false},
      {CTRL_RETRY_COUNT, 10, true},      {CTRL_RESTART_TIME_OUT, 1, false}, {CTRL_RESTART_TIME_OUT, 2, true},
      {CTRL_RESTART_TIME_OUT, 361, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " = " + std::to_string(c.value));
    // Accepted values stay for the later cases, so a refusal is compared with the value just
    // before it, not with the default. RestartTimeOut 361, for example, must leave the 2 set by
    // the case before.
    const uint32_t before = number(c.id);
    std::vector<RMAnswer> answers = set(u32(c.id, c.value));
    if (c.accepted) {
      EXPECT_TRUE(answers.empty());
      EXPECT_EQ(number(c.id), c.value);
    } else {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].attributeId, c.id);
      EXPECT_EQ(answers[0].errorId(), 0x1000f);
      // The definition table is indexed by attribute id, so the expected message follows the name
      // declared there.
      const std::string name = TOLVAControlClassDef.pPersClassAttrs[c.id].pName;
      EXPECT_EQ(message(answers[0]), "3174-302 attribute \"" + name + "\" has an invalid or out of range value.\n");
      EXPECT_EQ(number(c.id), before);
    }
  }
  // The central object holds the last accepted value of each setting: TimeOut went to 1 and then
  // 360, and the refused cases left no trace.
  EXPECT_EQ(central.getTimeout(), 360u);
  EXPECT_EQ(central.getRetryCount(), 10u);
  EXPECT_EQ(central.getResourceResetTimeout(), 2u);
}

// Of six values only the first TimeOut is applied. The other five get one answer each, in the
// order of the request, and none of them stops the rest.
TEST_F(ControlClass, PerValueErrorsLeaveTheValueOutAndLetTheOthersThrough) {
  RMAttrList values = u32(CTRL_TIME_OUT, 90);
  // The id 0 given to u32 is a filler, since only the packed value is taken and add supplies the
  // real id. The temporary list lives until the add call ends, so the value is still valid while
  // it is read.
  values.add(CTRL_VARIETY, ZV_UINT32, u32(0, 2)[0].value);
  values.add(CTRL_TIME_OUT, ZV_UINT32, u32(0, 120)[0].value);
  values.add(CTRL_RETRY_COUNT, ZV_CHAR_PTR, textValue(0, "5")[0].value);
  values.add(CTRL_ATTR_COUNT, ZV_UINT32, u32(0, 1)[0].value);
  values.add(CTRL_ACTIVE_VERSION, ZV_UINT32, u32(0, 1)[0].value);
  std::vector<RMAnswer> answers = set(values);
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0].errorId(), RM_ERR_NOT_SETTABLE);
  EXPECT_EQ(message(answers[1]), "3174-002 Attribute \"TimeOut\" appears in request more than once.\n");
  EXPECT_EQ(answers[2].errorId(), RM_ERR_WRONG_TYPE);
  EXPECT_EQ(answers[3].errorId(), RM_ERR_ATTR_RANGE);
  EXPECT_EQ(answers[4].errorId(), RM_ERR_NOT_SETTABLE);
  EXPECT_EQ(number(CTRL_TIME_OUT), 90u) << "the first TimeOut is applied";
  EXPECT_EQ(central.getTimeout(), 90u);
  EXPECT_EQ(number(CTRL_VARIETY), 1u);
}

TEST_F(ControlClass, ExcludedNodesNameNodesOfTheClusterAndReachTheModel) {
  // Node 2 exists but node 9 does not. One unknown handle refuses the whole array, so node 2 isn't
  // excluded either.
  std::vector<RMAnswer> answers = set(excluded({nodeHandle(2), nodeHandle(9)}));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].attributeId, CTRL_EXCLUDED_NODES);
  EXPECT_EQ(message(answers[0]), "3174-300 Node specified by resource handles for excluded nodes could not be found.\n");
  EXPECT_TRUE(central.getExcludedList().empty());

  EXPECT_TRUE(set(excluded({nodeHandle(2), nodeHandle(3)})).empty());
  std::vector<Node *> list = central.getExcludedList();
  EXPECT_EQ(list.size(), 2u);
  // nodes[1] is node 2, so the handles were resolved to the Node objects of the model, not merely
  // stored.
  EXPECT_NE(std::find(list.begin(), list.end(), nodes[1].get()), list.end());
  EXPECT_EQ(central.getExcludedNodes().size(), 2u);
  std::vector<RMAnswer> read = get({CTRL_EXCLUDED_NODES});
  ASSERT_EQ(read.size(), 1u);
  ASSERT_NE(read[0].values[0].value.array, nullptr);
  EXPECT_EQ(read[0].values[0].value.array->element_count, 2u);

  EXPECT_TRUE(set(excluded({})).empty());
  EXPECT_TRUE(central.getExcludedList().empty()) << "an empty array clears the excluded nodes";
}

// The exception needs operational quorum and a request holding nothing but ExcludedNodes. The test
// takes away one condition at a time and expects a single answer for the whole request.
TEST_F(ControlClass, WithoutConfigurationQuorumOnlyExcludedNodesAloneMayChange) {
  central.role().setConfigQuorum(false);
  EXPECT_TRUE(set(excluded({nodeHandle(3)})).empty());
  EXPECT_EQ(central.getExcludedList().size(), 1u);
  // The ExcludedNodes part would pass alone; adding TimeOut makes the whole request refused, with
  // attributeId 0 rather than one error per value.
  RMAttrList two = excluded({});
  two.add(CTRL_TIME_OUT, ZV_UINT32, u32(0, 90)[0].value);
  std::vector<RMAnswer> answers = set(two);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].attributeId, 0);
  EXPECT_EQ(message(answers[0]), "3174-010 Command not allowed - VEK.Ombrel not in configuration quorum.\n");
  central.role().setOpQuorumState(NO_QUORUM);
  answers = set(excluded({}));
  ASSERT_EQ(answers.size(), 1u) << "without quorum at all";
  // Node 3 from the first change is still excluded, so the refused empty array did not clear the
  // list.
  EXPECT_EQ(central.getExcludedList().size(), 1u);
}

// LOCAL alone is refused at 0x01020002, while LOCAL MOK is accepted at 0x01020004. At TOLVA_R11_VN
// even the default WQT is refused, with a message about the version instead of the value.
TEST_F(ControlClass, EnablePublisherFollowsTheActiveVersion) {
  const struct {
    uint32_t version;
    const char *value;
    const char *refusal;  // null: accepted
  } cases[] = {
      {0x01020002, "ALL WQT", nullptr},
      {0x01020002, "", nullptr},
      {0x01020002, "LOCAL", "3174-302 attribute \"EnablePublisher\" has an invalid or out of range value.\n"},
      {TOLVA_R11_VN, "WQT", "3174-311 Publisher is not supported in the current active version of the cluster.\n"},
      {0x01020004, "LOCAL MOK", nullptr},
      {0x01020004, "", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.value) + " at " + versionText(c.version));
    // The rule is checked against this global at the time of the change, so each case sets it
    // first; the fixture's destructor puts it back.
    gActiveTOLVA_VN = c.version;
    const std::string before = text(CTRL_ENABLE_PUBLISHER);
    std::vector<RMAnswer> answers = set(textValue(CTRL_ENABLE_PUBLISHER, c.value));
    if (c.refusal == nullptr) {
      EXPECT_TRUE(answers.empty());
      EXPECT_EQ(text(CTRL_ENABLE_PUBLISHER), c.value);
      EXPECT_EQ(central.getEnablePublishers(), c.value);
    } else {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(message(answers[0]), c.refusal);
      EXPECT_EQ(text(CTRL_ENABLE_PUBLISHER), before);
    }
  }
}

TEST_F(ControlClass, AFailedReplicatedUpdateChangesNothingAndAnnouncesNothing) {
  int32_t id = CTRL_TIME_OUT;
  Answers a;
  RMAttributeValueResponse on(a.request, a.sink, nullptr);
  // Notification is switched on first; otherwise the unchanged count at the end would prove
  // nothing about the failed update.
  control->enablePersClassAttrsNotification(&on, &id, 1);
  const size_t before = notifications.count(RMNotificationKind::PersistentClassAttrs);
  // 90 is a valid TimeOut, so the request gets past the value rules and fails only when the update
  // is applied.
  updater.failNextApplies(1);
  std::vector<RMAnswer> answers = set(u32(CTRL_TIME_OUT, 90));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].attributeId, 0);
  EXPECT_EQ(message(answers[0]), "3174-008 Failed to update resource because of configuration data replication errors.\n");
  EXPECT_EQ(number(CTRL_TIME_OUT), 60u);
  // The registry row starts with the default 60, but the central object still has 0 here: it takes
  // a setting only from a successful change or when it reads the registry.
  EXPECT_EQ(central.getTimeout(), 0u) << "the central object keeps its value";
  EXPECT_EQ(notifications.count(RMNotificationKind::PersistentClassAttrs), before);
}

TEST_F(ControlClass, OtherNodesRedirectChangesNotificationAndMonitoringToTheMaster) {
  central.role().setMaster(false);
  // 0x1003 is the id of the fixture's node 3, which now stands as the master.
  central.role().setMasterID(0x1003);
  bool redirected = false;
  set(u32(CTRL_TIME_OUT, 0), &redirected);
  EXPECT_TRUE(redirected) << "no value rule runs here";
  const int32_t ids[] = {CTRL_TIME_OUT, CTRL_CONFIG_CHANGED};
  Answers a, b;
  RMAttributeValueResponse notification(a.request, a.sink, nullptr), monitoring(b.request, b.sink, nullptr);
  // Each call passes one id of the array: the first TimeOut, the second ConfigChanged. Both
  // switches must stay off on this node, because the requests are passed on instead of being
  // handled here.
  control->enablePersClassAttrsNotification(&notification, ids, 1);
  control->startMonitoringClassAttrs(&monitoring, ids + 1, 1);
  EXPECT_TRUE(notification.isRedirected());
  EXPECT_TRUE(monitoring.isRedirected());
  EXPECT_FALSE(control->notificationOn(CTRL_TIME_OUT));
  EXPECT_FALSE(control->monitoringOn(CTRL_CONFIG_CHANGED));
  // Before the central object is in configuration: nothing is redirected.
  central.role().setMaster(true);
  // A newly built central object that has not been taken through configuration, put in place of
  // the fixture's. The same valid request now gets an error from this node instead of a
  // redirection.
  TOLVA early;
  gpTOLVA = &early;
  std::vector<RMAnswer> answers = set(u32(CTRL_TIME_OUT, 90));
  // Put back before the ASSERT below, which can return from the test at once and destroy early.
  gpTOLVA = &central;
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(message(answers[0]), "3174-009 Command not allowed - VEK.Ombrel not initialized.\n");
}

TEST_F(ControlClass, NotificationAndMonitoringReportWhatChanged) {
  // A repeated id is dropped silently here, whereas a read reports it as an error. Id 8 is out of
  // range, and its error comes before the value.
  const int32_t notified[] = {CTRL_TIME_OUT, CTRL_TIME_OUT, 8};
  Answers a;
  RMAttributeValueResponse on(a.request, a.sink, nullptr);
  control->enablePersClassAttrsNotification(&on, notified, 3);
  std::vector<RMAnswer> answers = a.sink->answers();
  ASSERT_EQ(answers.size(), 2u) << "the current value once, and the range error";
  EXPECT_EQ(answers[0].errorId(), RM_ERR_ATTR_RANGE);
  EXPECT_EQ(answers[1].values[0].value.u32, 60u);

  const int32_t monitored[] = {CTRL_RESOURCE_DEFINED, CTRL_CONFIG_CHANGED, CTRL_NODE_EXCLUSION_COMPLETED, 4};
  Answers b;
  RMAttributeValueResponse start(b.request, b.sink, nullptr);
  control->startMonitoringClassAttrs(&start, monitored, 4);
  answers = b.sink->answers();
  ASSERT_EQ(answers.size(), 3u) << "no value of ResourceDefined";
  EXPECT_EQ(answers[0].errorId(), RM_ERR_ATTR_RANGE);
  EXPECT_EQ(answers[1].values[0].attribute_id, CTRL_CONFIG_CHANGED);
  // ConfigChanged is answered without a value, so its type is ZV_NONE; NodeExclusionCompleted
  // carries an array even before any exclusion.
  EXPECT_EQ(answers[1].values[0].data_type, ZV_NONE);
  EXPECT_EQ(answers[2].values[0].attribute_id, CTRL_NODE_EXCLUSION_COMPLETED);
  EXPECT_EQ(answers[2].values[0].data_type, ZV_UINT32_ARRAY);
  EXPECT_TRUE(control->monitoringOn(CTRL_RESOURCE_DEFINED));

  // One change feeds both channels: TimeOut's own notification and the monitored ConfigChanged.
  // Counts of exactly 1 also show that switching them on sent nothing of these kinds.
  ASSERT_TRUE(set(u32(CTRL_TIME_OUT, 90)).empty());
  EXPECT_EQ(notifications.count(RMNotificationKind::PersistentClassAttrs), 1u);
  EXPECT_EQ(notifications.count(RMNotificationKind::DynamicClassAttrs), 1u) << "ConfigChanged";
  ASSERT_TRUE(set(u32(CTRL_RETRY_COUNT, 4)).empty());
  EXPECT_EQ(notifications.count(RMNotificationKind::PersistentClassAttrs), 1u) << "RetryCount has no notification";
  EXPECT_EQ(notifications.count(RMNotificationKind::DynamicClassAttrs), 2u) << "ConfigChanged after each change";

  Answers c, d;
  RMAttributeValueResponse off(c.request, c.sink, nullptr), stop(d.request, d.sink, nullptr);
  // The count of 1 limits this to TimeOut, and monitored + 1 picks ConfigChanged. ResourceDefined
  // and NodeExclusionCompleted stay monitored, yet the next change must send nothing for them.
  control->disablePersClassAttrsNotification(&off, notified, 1);
  control->stopMonitoringClassAttrs(&stop, monitored + 1, 1);
  EXPECT_FALSE(control->notificationOn(CTRL_TIME_OUT));
  EXPECT_FALSE(control->monitoringOn(CTRL_CONFIG_CHANGED));
  // 91 instead of 90 makes this a real change, so the steady counts come from the switches being
  // off and not from an unchanged value.
  ASSERT_TRUE(set(u32(CTRL_TIME_OUT, 91)).empty());
  EXPECT_EQ(notifications.count(RMNotificationKind::PersistentClassAttrs), 1u);
  EXPECT_EQ(notifications.count(RMNotificationKind::DynamicClassAttrs), 2u);
}

TEST_F(ControlClass, TheVerificationReadsTheSettingsIntoTheCentralObject) {
  RMAttrList values = u32(CTRL_TIME_OUT, 90);
  values.add(CTRL_RETRY_COUNT, ZV_UINT32, u32(0, 7)[0].value);
  values.add(CTRL_RESTART_TIME_OUT, ZV_UINT32, u32(0, 30)[0].value);
  values.add(CTRL_AUTOMATION, ZV_UINT32, u32(0, 0)[0].value);
  values.add(CTRL_ENABLE_PUBLISHER, ZV_CHAR_PTR, textValue(0, "ALL")[0].value);
  values.add(CTRL_EXCLUDED_NODES, ZV_RSRC_HANDLE_PTR_ARRAY, excluded({nodeHandle(1)})[0].value);
  // Written straight into row 0 of the class table, past the control point, so the central object
  // knows nothing of these values until verifyConfig reads them.
  control->getClassTable()->setFieldsByIndex(0, values.data(), values.count());
  central.verifyConfig();
  EXPECT_EQ(central.getTimeout(), 90u);
  EXPECT_EQ(central.getRetryCount(), 7u);
  EXPECT_EQ(central.getResourceResetTimeout(), 30u);
  EXPECT_EQ(central.getAutomation(), 0u);
  EXPECT_EQ(central.getEnablePublishers(), "ALL");
  ASSERT_EQ(central.getExcludedList().size(), 1u);
  EXPECT_EQ(central.getExcludedList()[0], nodes[0].get()) << "marked excluded";
}

TEST_F(ControlClass, ChangesWaitForTheRebuildOfANewConfigurationWhichReadsTheSettings) {
  // From here until createNewRsrc, changes are refused. TimeOut goes through three steps: 90 is
  // refused, 120 is read from the table by the rebuild, and 90 is then accepted.
  central.scheduleNewCfgInit();
  std::vector<RMAnswer> answers = set(u32(CTRL_TIME_OUT, 90));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(message(answers[0]), "3174-031 Command not allowed - new configuration initialization is in progress.\n");
  RMAttrList stored = u32(CTRL_TIME_OUT, 120);
  control->getClassTable()->setFieldsByIndex(0, stored.data(), stored.count());
  central.createNewRsrc();
  EXPECT_FALSE(central.getNewCfgInit());
  EXPECT_EQ(central.getTimeout(), 120u) << "the new configuration's settings";
  EXPECT_TRUE(set(u32(CTRL_TIME_OUT, 90)).empty());
  EXPECT_EQ(central.getTimeout(), 90u);
}

TEST_F(ControlClass, TheEndOfAReplacementWritesTheDefaultsAndLeavesTheVersion) {
  // Three settings are moved away from their defaults first, so that finding the defaults
  // afterwards proves they were written.
  ASSERT_TRUE(set(u32(CTRL_TIME_OUT, 90)).empty());
  ASSERT_TRUE(set(textValue(CTRL_ENABLE_PUBLISHER, "ALL")).empty());
  ASSERT_TRUE(set(excluded({nodeHandle(2)})).empty());
  UpdObj end(COMMAND_UPD);
  // The defaults are written inside an open update that this object owns, and they are checked
  // only after the update has been ended and completed.
  ASSERT_EQ(controller.bgnUpdate(&end), UPD_OWNED_RC);
  // Saved before the defaults are written, so defaults that touched the version would show in the
  // last check.
  control->saveActiveVersion("1.2.0.5", "now");
  EXPECT_EQ(control->replTolvaCtrlDef(), nullptr);
  ASSERT_NE(controller.endUpdate(&end), UPD_INVALID_RC);
  controller.CMDComplete(&end);
  EXPECT_EQ(number(CTRL_TIME_OUT), 60u);
  EXPECT_EQ(text(CTRL_ENABLE_PUBLISHER), "WQT");
  EXPECT_EQ(number(CTRL_VARIETY), 1u);
  std::vector<RMAnswer> read = get({CTRL_EXCLUDED_NODES});
  ASSERT_EQ(read.size(), 1u);
  // No excluded nodes may be read back as a null array or as one with no elements; both count as
  // the default.
  EXPECT_TRUE(read[0].values[0].value.array == nullptr || read[0].values[0].value.array->element_count == 0);
  EXPECT_EQ(control->readActiveVersionClassAttr(), 0x01020005u) << "the active version stays";
}

namespace {

// The lead of a replacement on a lone master: its replace update open, the worker's timers
// on a virtual clock.
class ReplaceModeSettings : public ControlClass {
 protected:
  // The clock and the worker are installed before the replacement is made active, since its timer
  // runs on them. The update must be owned before replace takes it over; moving the unique_ptr
  // leaves the object at the address the controller was given. EXPECT is used because ASSERT can't
  // be used in a constructor.
  ReplaceModeSettings() {
    dorv_base::setProcessClock(&clock);
    gpTimerWorkerThread = &worker;
    gpReplaceConfig = &replace;
    auto update = std::make_unique<UpdObj>(COMMAND_UPD);
    EXPECT_EQ(controller.bgnUpdate(update.get()), UPD_OWNED_RC);
    replace.holdReplaceUpd(std::move(update));
    replace.setReplaceLead(1);
    replace.setReplaceConfigState(REPLACE_ACTIVE);
  }
  ~ReplaceModeSettings() override {
    // Aborts first, while the worker and the other globals are still in place, and releases the
    // error the abort returns. It also runs after a test that has already aborted the replacement.
    cu_rel_error_1(replace.abortReplaceConfig());
    gpReplaceConfig = nullptr;
    gpTimerWorkerThread = nullptr;
  }

  // Declared ahead of the clock, worker and replace, so its destructor runs after theirs and the
  // virtual clock stays the process clock while the worker and the replacement are torn down.
  struct ClockReset {
    ~ClockReset() { dorv_base::setProcessClock(nullptr); }
  } clockReset;
  dorv_base::VirtualClock clock;
  Worker worker;
  TOLVAHost peerHost;
  ReplaceConfig replace{peerHost, host, controller};
};

}  // namespace

TEST_F(ReplaceModeSettings, SettingsAreQueuedInTheReplacementAndABrokenRuleAbortsIt) {
  // Success looks different during a replacement: one answer with attributeId 0 and error 0, where
  // a change outside it returns no answers at all.
  std::vector<RMAnswer> answers = set(u32(CTRL_TIME_OUT, 90));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].attributeId, 0);
  EXPECT_EQ(answers[0].errorId(), 0);
  EXPECT_TRUE(replace.getTolvaCtrlDone());
  EXPECT_TRUE(replace.replTimerRuns()) << "started again";
  EXPECT_EQ(central.getTimeout(), 0u) << "the central object waits for the replacement";

  // Outside a replacement a RetryCount of 0 costs only its own value. Here it ends the whole
  // replacement and takes the TimeOut of 90 queued above with it.
  answers = set(u32(CTRL_RETRY_COUNT, 0));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].attributeId, CTRL_RETRY_COUNT);
  EXPECT_EQ(message(answers[0]), "3174-302 attribute \"RetryCount\" has an invalid or out of range value.\n");
  EXPECT_FALSE(replace.isInReplaceConfigMode()) << "the replacement is aborted";
  EXPECT_FALSE(replace.replTimerRuns());
  EXPECT_EQ(number(CTRL_TIME_OUT), 60u) << "nothing of the replacement reached the registry";
}
