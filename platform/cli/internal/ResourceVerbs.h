#pragma once
// dorvctl's resource verbs: resources of any class reached through a WQT session of one
// node (list, define, change, undefine, online, offline, reset, class and resource
// actions, the events of a registration, and the class attributes). Values are written
// "Attr=value"; the class's attribute definitions give their types (a list for arrays:
// "1,2"; a handle as six hexadecimal words or "<class>:<name>", handle lists parted by
// ';'; a binary value as text or "@file"); action input fields take a type prefix where
// the text alone does not tell ("NodeId=u64:3").
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/cli/ClusterHome.h"
#include "platform/cli/internal/Arguments.h"
#include "platform/cli/internal/CliError.h"
#include "platform/wqt/RMACSessionV1.h"

namespace dorv_cli {

struct ResourceContext {
  const Arguments &args;
  std::ostream &out;
  ClusterHome home;
  std::string node;  // the session's node; empty for the default node (ClusterHome::defaultNode)
  bool json;
};

int resourcesVerb(ResourceContext &c);
int defineVerb(ResourceContext &c);
int changeVerb(ResourceContext &c);
int undefineVerb(ResourceContext &c);
int onlineVerb(ResourceContext &c);
int offlineVerb(ResourceContext &c);
int resetVerb(ResourceContext &c);
int actionVerb(ResourceContext &c);
int eventsVerb(ResourceContext &c);
int classVerb(ResourceContext &c);
int changeClassVerb(ResourceContext &c);
// The engine's view of one resource through the automation daemon's diagnosis action.
int diagnoseVerb(ResourceContext &c);

// A failure that the session's answer gave, with its error number.
class AnsweredError : public CliError {
 public:
  AnsweredError(const std::string &what, uint32_t number) : CliError(what), number(number) {}
  uint32_t number;
};

struct SdRelease {
  void operator()(zv_structured_data_t *sd) const { cu_free_sd_1(sd); }
};
using SdPtr = std::unique_ptr<zv_structured_data_t, SdRelease>;

// A WQT session of the context's node.
std::unique_ptr<RMACSessionV1> openResourceSession(const ResourceContext &c);
// Runs a class action and hands its output (null without one) to `use`; a failure of the
// session throws CliError, one of the action AnsweredError, its text led by `what`.
void runClassAction(RMACSessionV1 &session, const std::string &className, const std::string &actionName,
                    const zv_structured_data_t *input, const std::string &what,
                    const std::function<void(const zv_structured_data_t *output)> &use);

}  // namespace dorv_cli
