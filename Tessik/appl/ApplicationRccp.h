#pragma once
// The class control point of "VEK.Application": creates the applications' control
// points, checks defines, changes and deletes (the attribute rules and who may make an
// application run as another user on the leader; the user, the commands and whether it is
// online on the application's node, before the change replicates), expands the start
// command's %Class% tokens and answers the class action configCoordinationAll.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/rmf/RMAgRccp.h"
#include "platform/rmf/RMScheduler.h"
#include "platform/rmf/RMValues.h"

class RMACSessionV1;

namespace vek_tessik {

class LclCommand;

class ApplicationRccp : public dorv_rmf2v::RMAgRccp {
 public:
  // The class name of a class id the resource manager does not serve; empty when unknown.
  using ClassNameLookup = std::function<std::string(uint16_t classId)>;

  // `session`: the platform session on which floating applications watch their
  // constituents' health; null leaves them unwatched.
  ApplicationRccp(const dorv_rmf::RMClassDef *classDef, dorv_rmf2v::RMRmcpGbl *rmcp, uint32_t flags,
                  RMACSessionV1 *session);
  ~ApplicationRccp() override;

  dorv_rmf2v::RMRcp *createRCP(const zv_resource_handle_t *handle, const rm_attribute_value_t *values,
                               uint32_t count) override;
  void validateDefineParms(const rm_attribute_value_t *values, uint32_t count) override;
  void refreshConfig(dorv_rmf2v::RMSimpleResponse *response) override;
  void validateSetClassParms(const rm_attribute_value_t *, uint32_t) override {}
  void invokeClassAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                         const zv_structured_data_t *input) override;
  void invokeCoordinationAction(dorv_rmf2v::RMActionResponse *response, int32_t actionId,
                                const zv_structured_data_t *input) override;
  void startMonitoring(int32_t) override {}
  void stopMonitoring(int32_t) override {}
  void reportDynAttributeValues(const int32_t *ids, uint32_t count,
                                dorv_rmf2v::RMAttributeValueResponse *response) override;
  void newResourceCommitted(const zv_resource_handle_t *, const rm_attribute_value_t *, uint32_t) override {}
  void delResourceApplied(const zv_resource_handle_t *handle) override;
  void delResourceCommitted(const zv_resource_handle_t *) override {}
  // On the application's node, before the define replicates: the user and the commands.
  void validateDefineOnNode(const rm_attribute_value_t *values, uint32_t count) override;
  // On the application's node, before the undefine replicates: unless forced (options
  // bit 1), an application that is not offline stays.
  void validateUndefineOnNode(dorv_rmf2v::RMAgRcp &rcp, uint32_t options) override;

  RMACSessionV1 *getSession() const { return session_; }
  dorv_rmf2v::RMScheduler &getScheduler();
  void setClassNameLookup(ClassNameLookup lookup) { classNameLookup_ = std::move(lookup); }

  // The start command with each %Class% token replaced by the quoted handle of the first
  // resource of that class not used yet.
  std::string expandCmd(const std::string &command, const zv_resource_handle_t *handles, uint32_t count);
  // The class names of the handles' classes ("" where unknown).
  std::vector<std::string> getClassNames(const zv_resource_handle_t *handles, uint32_t count);

  // Values of a resource's row; nothing when the resource or the value is absent.
  std::optional<std::string> rowText(const zv_resource_handle_t *handle, int32_t id);
  std::optional<uint32_t> rowNumber(const zv_resource_handle_t *handle, int32_t id);

  // Takes a finished start or stop command, deleted shortly on the scheduler.
  void retireCommand(LclCommand *command);

  // Refuses with the framework's permission error unless the request's client is root or
  // the user the application runs as.
  static void checkAdmission(const char *userName);

 private:
  static void deleteCommandsDue(void *self);
  void deleteRetired();

  RMACSessionV1 *session_;
  ClassNameLookup classNameLookup_;
  std::mutex retiredMutex_;  // guards the fields below
  std::vector<std::unique_ptr<LclCommand>> retired_;
  dorv_rmf2v::RMScheduler::OperationId deleteOp_ = 0;
  bool ending_ = false;  // the class is going: its destructor deletes what is left
};

// The checks of a new resource of this node: the user, then the monitor, start, stop and
// (when given) health commands. Throws the class's error for the first that fails.
void checkApplicationCommands(const std::string &user, const std::vector<std::pair<const char *, std::string>> &commands);
// The same for the values of a define.
void checkApplicationCommands(const dorv_rmf2v::RMAttrList &given);

}  // namespace vek_tessik
