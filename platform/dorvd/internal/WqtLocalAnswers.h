#pragma once
// Answers dorvd gives from what it knows of a class without asking its resource manager:
// attribute definitions from the class's schema, and queries from the resources' reported
// values (the platform's own classes, and queries by select string of any class).
#include <string>
#include <vector>

#include "platform/wqt/WqtEventEvaluator.h"
#include "platform/wqt/WqtMessage.h"

namespace dorv_hub {

// The definitions of the schema's persistent or dynamic attributes, all of them or those
// named (a name the class lacks is an answer with MC_ERR_UNKNOWN_ATTRIBUTE and that name).
// The record of a structured attribute lists its fields in its attributes, each an empty
// value of the field's type.
dorv_wqt::WqtAnswer attributeDefinitions(const dorv_wqt::WqtClassSchema &schema, bool dynamic,
                                         const std::vector<std::string> &names);

// One resource's record with the named attributes (all for none); an unknown handle is
// MC_ERR_UNKNOWN_RESOURCE, a name the resource lacks MC_ERR_UNKNOWN_ATTRIBUTE.
dorv_wqt::WqtAnswerItem resourceRecord(const dorv_wqt::WqtEventEvaluator &evaluator, const std::string &className,
                                       const zv_resource_handle_t &handle, const std::vector<std::string> &names);

// The records of the class's resources matching the select string; none: MC_ERR_NO_MATCH.
dorv_wqt::WqtAnswer querySelect(const dorv_wqt::WqtEventEvaluator &evaluator, const std::string &className,
                                const std::string &selectString, const std::vector<std::string> &names);

}  // namespace dorv_hub
