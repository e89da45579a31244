#pragma once
// The trace manager of the process: makes the trace components, holds the
// trace specification in force and writes every component's records into one trace file of
// the node. All operations are static and thread-safe.
//
// Settings answer SETTING_DONE (0) when applied, SETTING_IN_FORCE (35) when exactly that
// setting is already in force (nothing changes), and SETTING_REFUSED (22) for a value that
// cannot be used (nothing changes either).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/CTraceComponent.h"
#include "platform/base/TraceSettings.h"

namespace dorv_base {

class CTraceManager {
 public:
  static constexpr int SETTING_DONE = 0;
  static constexpr int SETTING_IN_FORCE = 35;
  static constexpr int SETTING_REFUSED = 22;
  static constexpr uint64_t DEFAULT_FILE_SIZE = 4u << 20;
  static constexpr uint64_t MIN_FILE_SIZE = 4096;

  // The component `name` with the given categories (ids below MAX_CATEGORIES), its levels
  // taken from the trace specification in force. A component of that name made earlier is
  // answered again. Null for a name or table that cannot be used.
  static CTraceComponent *newComponent(const char *name, const TraceCategory *categories, unsigned count);

  // Removes a component; the pointer is not valid afterwards.
  static void deleteComponent(CTraceComponent *component);

  // The trace file, a system path resolved under the node root. The default is
  // "/var/zv/log/mc/<program>/trace".
  static int setFileName(const char *path);
  // The size at which the trace file is rotated (at least MIN_FILE_SIZE bytes).
  static int setFileSize(uint64_t bytes);
  // Applies a trace specification (see TraceSettings.h) on top of the settings in force; it also
  // sets the levels of components made later.
  static int setLevels(const char *spec);

  // The trace file's path as resolved.
  static std::string fileName();

 private:
  friend class CTraceComponent;
  // Sets every category of a component from the settings in force, later settings winning.
  static void apply(CTraceComponent &component, const std::vector<TraceSetting> &settings);
  static void writeLine(const std::string &line);
};

}  // namespace dorv_base
