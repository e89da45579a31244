#pragma once
// The class control point of the control class "VEK.TOLVAControl" (one for the daemon's
// life, pTOLVAControlRccp). The class has no resources: its one class row in
// "/VEK/TOLVAControl/Class" holds the settings of the whole automation, which the central
// object copies (readClassAttr at start-up and after a replacement, the setters after each
// change), and the active version (structured data: the version text "V.R.M.F", or "1.1"
// for 1.1.1.0, and a time stamp). When a change of the active version commits in this
// node's registry, gAVNInRegistry takes the new version, so that it always says what the
// registry holds.
//
// Changes and actions run on the master only; other nodes redirect them there, as they do
// for change notification and monitoring. The flag bytes are atomics: requests of any
// framework thread set them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/CuError.h"
#include "platform/base/Values.h"
#include "platform/rmf/RMRccp.h"
#include "platform/rmf/RMValues.h"

class Node;
class OmbrelRmcp;
class ReplaceConfig;
class TOLVA;

// Attribute ids of the class row and of the dynamic class attributes.
enum control_attr_t : int32_t {
  CTRL_VARIETY = 0,
  CTRL_TIME_OUT = 1,
  CTRL_RETRY_COUNT = 2,
  CTRL_AUTOMATION = 3,
  CTRL_EXCLUDED_NODES = 4,
  CTRL_RESTART_TIME_OUT = 5,
  CTRL_ACTIVE_VERSION = 6,
  CTRL_ENABLE_PUBLISHER = 7,
  CTRL_ATTR_COUNT = 8,
};
enum control_dyn_attr_t : int32_t {
  CTRL_RESOURCE_DEFINED = 0,
  CTRL_RESOURCE_UNDEFINED = 1,
  CTRL_CONFIG_CHANGED = 2,
  CTRL_NODE_EXCLUSION_COMPLETED = 3,
  CTRL_DYN_ATTR_COUNT = 4,
};
// Action ids, the rows of the class's action table.
enum control_action_t : int32_t {
  CTRL_CONFIG_COORDINATION = 0,
  CTRL_QELDIAG = 1,
  CTRL_QEL_REPLACE_CONFIG = 2,
  CTRL_QEL_DVS = 3,
  CTRL_COMPLETE_MIGRATION = 4,
  CTRL_REPLACE_CONFIG_CLIENT = 5,
  CTRL_ACTION_COUNT = 6,
};

// QelReplaceConfig's Action values.
enum replace_action_t : uint32_t {
  REPLACE_ACTION_NONE = 0,
  REPLACE_ACTION_BEGIN = 1,
  REPLACE_ACTION_END = 2,
  REPLACE_ACTION_ABORT = 3,
};

class TOLVAControlRccp : public dorv_rmf2v::RMRccp {
 public:
  // Opens the class table (created when absent); throws dorv_registry::RegistryError.
  // `tolva` null means gpTOLVA.
  explicit TOLVAControlRccp(OmbrelRmcp *rmcp, TOLVA *tolva = nullptr);
  ~TOLVAControlRccp() override;

  dorv_rmf::RMTable *getClassTable() override;
  dorv_rmf2v::RMMonitor *getMonitor() override;
  void refreshConfig(dorv_rmf2v::RMSimpleResponse *response) override;
  void getClassAttributeValues(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                               uint32_t count) override;
  // The settings' changes (TOLVAControlSet.cpp).
  void setClassAttributeValues(dorv_rmf2v::RMAttributeIdResponse *response, const rm_attribute_value_t *values,
                               uint32_t count) override;
  // The class actions (TOLVAControlActions.cpp).
  void invokeClassAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                         const zv_structured_data_t *input) override;
  void enablePersClassAttrsNotification(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                                        uint32_t count) override;
  void disablePersClassAttrsNotification(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                                         uint32_t count) override;
  void reportPersAttributeValues(const int32_t *ids, uint32_t count,
                                 dorv_rmf2v::RMAttributeValueResponse *response) override;
  void startMonitoringClassAttrs(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                                 uint32_t count) override;
  void stopMonitoringClassAttrs(dorv_rmf2v::RMAttributeValueResponse *response, const int32_t *ids,
                                uint32_t count) override;
  // ConfigChanged as an event, NodeExclusionCompleted as the node numbers whose exclusion
  // completed; ResourceDefined and ResourceUndefined are never reported here.
  void reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                dorv_rmf2v::RMAttributeValueResponse *response) override;
  void coordinatorElected(dorv_rmf2v::RMSimpleResponse *response);
  void chgClassCommitted(const rm_attribute_value_t *values, uint32_t count) override;

  // What follows a committed end of a replacement: by default this daemon leaves its group
  // and ends, so that dorvd starts it again; tests put a step of their own.
  void setAfterReplacement(std::function<void()> step) { itsAfterReplacement = std::move(step); }

  // Reads the class row and applies the settings to the central object.
  void readClassAttr();
  // Queues the defaults of the six settings as one class change in the update the caller
  // holds open (the active version and the variety stay); null, or the error of the write.
  cu_error_t *replTolvaCtrlDef();

  // ---- The active version (TOLVAControlVersion.cpp) ----
  // The version code of the class row's ActiveVersion; 0 when there is none, when its text
  // is not a version, or when the row cannot be read (traced).
  uint32_t readActiveVersionClassAttr();
  // Writes gActiveTOLVA_VN into ActiveVersion, in an update of its own, when it differs
  // from what the registry holds.
  void replicateAVN();
  // Queues the ActiveVersion change in the open update, notifies it and ConfigChanged;
  // `timeStamp` may be null.
  void saveActiveVersion(const char *version, const char *timeStamp);

  // Kept for the release records that other versions keep; they only trace.
  void saveInstallVersion();
  void saveMixedVersions();
  void readInstallVersionClassAttr();
  void readMixedVersionsClassAttr();
  void restoreInstallVersion();

  // The central object: the one given, else gpTOLVA (null before it exists).
  TOLVA *getTOLVA() const;
  // Tells the monitor of ConfigChanged that the settings changed.
  void reportConfigChanged();
  bool notificationOn(int32_t id) const { return flagOn(itsNotificationFlags, id); }
  bool monitoringOn(int32_t id) const { return flagOn(itsMonitoringFlags, id); }

 private:
  static bool flagOn(const std::atomic<uint8_t> &flags, int32_t id) {
    return id >= 0 && id < 8 && (flags.load() & (1u << id)) != 0;
  }
  // True when the request was redirected to the master (this node is not the master).
  bool redirectedToMaster(dorv_rmf2v::RMResponse *response);
  // Reads the ids' values from the class row into `values` (slots for each id).
  void readRow(dorv_rmf2v::RMAttrList &values);

  // ---- The settings' change (TOLVAControlSet.cpp) ----
  // A value rule of the settings: null, or the error of a broken rule. A normalised
  // publisher list replaces the value's text in `publishers`.
  cu_error_t *checkValueRule(const rm_attribute_value_t &value, std::string &publishers);
  // The nodes an ExcludedNodes value names; false when a handle names none.
  bool resolveExcludedNodes(const rm_attribute_value_t &value, std::vector<Node *> &nodes);
  // The normal path: one update, the second pass, the class change and, when it committed,
  // the values applied. Answers and completes the response.
  void commitSettings(dorv_rmf2v::RMAttributeIdResponse *response, dorv_rmf2v::RMAttrList &accepted,
                      std::vector<Node *> &nodes);
  void applySettings(const dorv_rmf2v::RMAttrList &accepted, std::vector<Node *> &nodes);
  // The replace-mode path: the values queued in the replacement's update.
  void queueReplaceSettings(dorv_rmf2v::RMAttributeIdResponse *response, const dorv_rmf2v::RMAttrList &accepted);

  // ---- The actions (TOLVAControlActions.cpp) ----
  void configCoordination(dorv_rmf2v::RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input,
                          const char *name);
  void qeldiag(dorv_rmf2v::RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input,
               const char *name);
  void qelReplaceConfig(dorv_rmf2v::RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input,
                        const char *name);
  // The rest of a replacement's change queued by its end: the settings' defaults unless they
  // were changed in the mode, and the deletion of the old configuration's rows.
  cu_error_t *queueReplaceEnd(bool settingsChanged);
  // After a committed end on a daemon that stays: the engine starts again empty, and the
  // records and the old configuration's model objects go.
  void dropOldConfiguration(ReplaceConfig &replace);
  void qelDVS(dorv_rmf2v::RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input,
              const char *name);
  void completeMigration(dorv_rmf2v::RMActionResponse *response, int32_t actionId, const zv_structured_data_t *input,
                         const char *name);
  void processQelCfgClient(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                           const zv_structured_data_t *input, const char *name);
  // A client's QelReplaceConfig on a node that is not the master: a begin outside the mode
  // makes this node the replace client and is handed to the master through this daemon, so
  // that its answer comes back here (a refused begin leaves no client mark); the rest go on
  // to the master.
  void replaceClientSide(dorv_rmf2v::RMActionResponse *response, const zv_structured_data_t *input);
  void beginAsReplaceClient(dorv_rmf2v::RMActionResponse *response, const zv_structured_data_t *input,
                            ReplaceConfig &replace);

  dorv_rmf::RMTable *pItsClassTable = nullptr;
  dorv_rmf2v::RMMonitor *pItsMonitor = nullptr;
  std::atomic<uint8_t> itsMonitoringFlags{0};
  std::atomic<uint8_t> itsNotificationFlags{0};
  TOLVA *pItsTOLVA;
  std::function<void()> itsAfterReplacement;
};

// The control class's control point, made by TOLVA::initTOLVAControlRccp (or by the
// framework when it asked for the class first); null before.
extern std::atomic<TOLVAControlRccp *> pTOLVAControlRccp;

// The version code an ActiveVersion value holds: structured data of two elements whose first
// is a version text; 0 for anything else.
uint32_t activeVersionCode(const rm_attribute_value_t &value);

// Answers an action's error, completes the response and frees the error.
void answerActionError(dorv_rmf2v::RMActionResponse *response, cu_error_t *error);
// Answers an action's output, completes the response and frees the output.
void answerActionOutput(dorv_rmf2v::RMActionResponse *response, zv_structured_data_t *output);
