// dorvctl diagnose: the automation engine's view of one resource, asked of the automation
// daemon's control class, which forwards it to the master's daemon.
#include <ostream>
#include <string>

#include "platform/cli/internal/CliError.h"
#include "platform/cli/internal/Json.h"
#include "platform/cli/internal/ResourceVerbs.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtErrors.h"

namespace dorv_cli {

namespace {

constexpr const char *CONTROL_CLASS = "VEK.TOLVAControl";
constexpr const char *DIAGNOSIS_ACTION = "qeldiag";
// The engine reads names (with their section suffix) of at most this many characters.
constexpr size_t LONGEST_NAME = 255;

}  // namespace

int diagnoseVerb(ResourceContext &c) {
  c.args.expectPositional(1, 1, "dorvctl diagnose <engine name>[/vars|/hist|/reqs|/votes|/all]");
  const std::string name = c.args.positional()[0];
  if (name.empty()) throw CliError("diagnose: the engine name is empty");
  if (name.size() > LONGEST_NAME)
    throw CliError("diagnose: the engine name is longer than " + std::to_string(LONGEST_NAME) + " characters (" +
                   std::to_string(name.size()) + ")");
  SdPtr input(cu_new_sd_1(1));
  if (!input) throw CliError("out of memory");
  input->elements[0].data_type = ZV_CHAR_PTR;
  zv_value_t text{};
  text.text = const_cast<char *>(name.c_str());
  if (cu_copy_value_1(ZV_CHAR_PTR, &text, &input->elements[0].value) != 0) throw CliError("out of memory");
  std::string report;
  auto session = openResourceSession(c);
  try {
    runClassAction(*session, CONTROL_CLASS, DIAGNOSIS_ACTION, input.get(), "diagnose " + name,
                   [&](const zv_structured_data_t *output) {
                     if (output == nullptr || output->element_count < 1 ||
                         output->elements[0].data_type != ZV_CHAR_PTR || output->elements[0].value.text == nullptr)
                       throw CliError("diagnose " + name + ": the daemon gave no report");
                     report = output->elements[0].value.text;
                   });
  } catch (const AnsweredError &e) {
    // dorvd knows the control class's actions once a master's daemon in the configuration
    // serves the class.
    if (e.number != MC_ERR_UNKNOWN_ACTION) throw;
    throw CliError("diagnose " + name + ": no master automation daemon serves " + CONTROL_CLASS + " yet (error " +
                   std::to_string(e.number) + ")");
  }
  if (c.json)
    c.out << JsonObject().add("name", name).add("report", report).text() << "\n";
  else
    c.out << report;
  return 0;
}

}  // namespace dorv_cli
