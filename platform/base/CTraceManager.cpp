/*
 * Holds the process's trace components, the level settings in force and the trace file in one
 * shared state. newComponent and setLevels work out levels under the state's lock and store them
 * in each component's atomics, so a trace point can test its level without that lock. The file
 * settings and writeLine bypass the lock and go to the TraceFile, which has its own.
 */
#include "platform/base/CTraceManager.h"

#include <errno.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/NodePath.h"
#include "platform/base/internal/TraceFile.h"

namespace dorv_base {

namespace {

struct ManagerState {
  ManagerState() : file(node_path("/var/zv/log/mc/" + std::string(program_invocation_short_name) + "/trace"),
                        CTraceManager::DEFAULT_FILE_SIZE) {}
  std::mutex lock;  // guards components, settings and lastSpec
  std::vector<std::unique_ptr<CTraceComponent>> components;
  std::vector<TraceSetting> settings;  // in force, oldest first; one per pattern pair
  std::string lastSpec;
  TraceFile file;  // has its own lock
};

// Never destroyed, so threads that trace while the process exits find it intact.
ManagerState &state() {
  static ManagerState *s = new ManagerState;
  return *s;
}

}  // namespace

// Callers hold the state's lock, which keeps the settings still during the walk.
void CTraceManager::apply(CTraceComponent &component, const std::vector<TraceSetting> &settings) {
  for (unsigned c = 0; c < CTraceComponent::MAX_CATEGORIES; ++c) {
    const std::string &category = component.categoryNames_[c];
    // A category without a name keeps level 0, so isOn stays false for it.
    if (category.empty()) continue;
    unsigned level = 0;
    // There is no early exit, because the last match decides: level 1 for all components followed
    // by level 3 for one leaves that one at 3.
    for (const TraceSetting &s : settings) {
      if (traceNameMatches(s.component, component.name()) && traceNameMatches(s.category, category)) level = s.level;
    }
    component.levels_[c].store(level, std::memory_order_relaxed);
  }
}

CTraceComponent *CTraceManager::newComponent(const char *name, const TraceCategory *categories, unsigned count) {
  if (!name || !isTraceName(name) || (count > 0 && !categories) || count > CTraceComponent::MAX_CATEGORIES) {
    return nullptr;
  }
  // The whole table is checked before anything is made, since the constructor uses the ids as
  // array indexes.
  for (unsigned k = 0; k < count; ++k) {
    if (categories[k].id >= CTraceComponent::MAX_CATEGORIES || !categories[k].name || !isTraceName(categories[k].name)) {
      return nullptr;
    }
  }
  ManagerState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto &c : s.components) {
    // The existing component keeps its own category table; the one passed now is ignored.
    if (c->name() == name) return c.get();
  }
  std::unique_ptr<CTraceComponent> component(new CTraceComponent(name, categories, count));
  // Levels are set before the component joins the list and is returned, so no caller gets it
  // without them.
  apply(*component, s.settings);
  s.components.push_back(std::move(component));
  return s.components.back().get();
}

void CTraceManager::deleteComponent(CTraceComponent *component) {
  ManagerState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Pointers are only compared, so null or an unknown pointer is simply not found.
  auto it = std::find_if(s.components.begin(), s.components.end(), [&](auto &c) { return c.get() == component; });
  if (it != s.components.end()) s.components.erase(it);
}

int CTraceManager::setFileName(const char *path) {
  if (!path || !*path) return SETTING_REFUSED;
  std::string resolved = node_path(path);
  if (resolved.empty()) return SETTING_REFUSED;
  TraceFile &file = state().file;
  if (file.path() == resolved) return SETTING_IN_FORCE;
  file.setPath(std::move(resolved));
  return SETTING_DONE;
}

int CTraceManager::setFileSize(uint64_t bytes) {
  if (bytes < MIN_FILE_SIZE) return SETTING_REFUSED;
  TraceFile &file = state().file;
  if (file.limit() == bytes) return SETTING_IN_FORCE;
  file.setLimit(bytes);
  return SETTING_DONE;
}

int CTraceManager::setLevels(const char *spec) {
  if (!spec) return SETTING_REFUSED;
  auto settings = parseTraceSpec(spec);
  if (!settings) return SETTING_REFUSED;
  ManagerState &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Only the latest text counts. After A, then B, giving A again applies it anew, because B may
  // have overridden parts of it.
  if (s.lastSpec == spec) return SETTING_IN_FORCE;
  for (TraceSetting &n : *settings) {
    // Drops older settings that the new one covers completely, which keeps the list from growing.
    // A new "*" for both patterns empties it; a narrower setting leaves the wider one and wins by
    // standing after it.
    std::erase_if(s.settings, [&](const TraceSetting &old) {
      return (old.component == n.component || n.component == "*") && (old.category == n.category || n.category == "*");
    });
    s.settings.push_back(std::move(n));
  }
  s.lastSpec = spec;
  for (auto &c : s.components) apply(*c, s.settings);
  return SETTING_DONE;
}

std::string CTraceManager::fileName() { return state().file.path(); }

void CTraceManager::writeLine(const std::string &line) { state().file.write(line); }

}  // namespace dorv_base
