// The control class's settings held by the central object, the engine file and the
// resource class ids of the daemon's classes.
#include <cstdlib>
#include <cstring>

#include "daemon/core/TOLVA.h"
#include "daemon/support/OmbrelTrace.h"

void TOLVA::setNodeCnt(int count) {
  its_Role.setNodeCnt(count);
  traceInfo(1, "TOLVA::setNodeCnt() itsTotalNodeCnt = %d", count);
}

void TOLVA::setTimeOut(uint32_t seconds) {
  its_TimeOut = seconds;
  traceInfo(1, "TOLVA::setTimeOut() its_TimeOut = %u", seconds);
}

void TOLVA::setResourceRestartTimeOut(uint32_t seconds) {
  its_ResourceResetTimeOut = seconds;
  traceInfo(1, "TOLVA::setResourceRestartTimeOut() its_ResourceResetTimeOut = %u", seconds);
}

void TOLVA::setRetryCount(uint32_t count) {
  its_RetryCnt = count;
  traceInfo(1, "TOLVA::setRetryCount() its_RetryCnt = %u", count);
}

// Stores the value only; updAutomation is the call that also queues work for the engine.
void TOLVA::setAutomation(uint32_t automation) {
  its_Automation = automation;
  traceInfo(1, "TOLVA::setAutomation() its_Automation = %u", automation);
}

// Copies the handles, so the caller's array may be freed afterwards. A null array clears the list,
// and null elements are skipped: three elements with one null store two handles.
void TOLVA::setExcludedNodes(const zv_array_t *nodes) {
  std::vector<zv_resource_handle_t> handles;
  if (nodes) {
    for (uint32_t i = 0; i < nodes->element_count; ++i)
      if (const zv_resource_handle_t *handle = nodes->elements[i].handle) handles.push_back(*handle);
  }
  // Taken before the move, after which handles no longer has a dependable size.
  size_t count = handles.size();
  {
    dorv_base::MutexLock lock(settingsLock);
    its_ExcludedNodes = std::move(handles);
  }
  traceInfo(1, "TOLVA::setExcludedNodes() count = %zu", count);
}

std::vector<zv_resource_handle_t> TOLVA::getExcludedNodes() const {
  // The copy is made under the lock, so the caller can walk it without holding anything.
  dorv_base::MutexLock lock(settingsLock);
  return its_ExcludedNodes;
}

void TOLVA::setEnablePublishers(const char *publishers) {
  if (publishers && *publishers && !codeEnabled(CODE_LEVEL_1_2_0_0))
    traceInfo(1, "Enable Publisher mode is set to default...< TOLVA_1_2_0_0");
  // A std::string must not be built from a null pointer, so null is stored as empty text.
  std::string stored = publishers ? publishers : "";
  {
    dorv_base::MutexLock lock(settingsLock);
    its_Publishers = stored;
  }
  // Traces the local copy, since its_Publishers may change once the lock is released.
  traceInfo(1, "TOLVA::setEnablePublishers() its_Publishers = %s", stored.empty() ? " " : stored.c_str());
}

std::string TOLVA::getEnablePublishers() const {
  dorv_base::MutexLock lock(settingsLock);
  return its_Publishers;
}

void TOLVA::setLogicDeck(const char *path) {
  {
    dorv_base::MutexLock lock(settingsLock);
    // Null becomes an empty path.
    its_pDeck = path ? path : "";
  }
  traceInfo(1, "TOLVA::setLogicDeck() its_pDeck = %s", path ? path : "");
}

std::string TOLVA::getLogicDeck() const {
  dorv_base::MutexLock lock(settingsLock);
  return its_pDeck;
}

void TOLVA::setLogicDeckLoaded() {
  {
    dorv_base::MutexLock lock(settingsLock);
    // Seen by the engine queue through the lambda that the constructor gives it.
    its_LogicDeckLoaded = true;
  }
  traceInfo(1, "TOLVA::setLogicDeckLoaded -  Logic Deck loaded");
}

bool TOLVA::getLogicDeckLoaded() const {
  bool loaded;
  {
    dorv_base::MutexLock lock(settingsLock);
    // Copied out so that the trace and the return use one value and run without the lock.
    loaded = its_LogicDeckLoaded;
  }
  traceInfo(2, "TOLVA::getLogicDeckLoaded() = %d", loaded);
  return loaded;
}

void TOLVA::setTOLVAclass(int index, int classId) {
  // LISTTOLVACNTRL itself is a valid index, so its_ClassIDs needs LISTTOLVACNTRL + 1 elements.
  // Other indexes are ignored here and read as 0 in getTOLVAclass.
  if (index < 0 || index > LISTTOLVACNTRL) return;
  // Keeps the low 16 bits: 65537 would be stored as 1.
  its_ClassIDs[index] = static_cast<uint16_t>(classId);
}

uint16_t TOLVA::getTOLVAclass(int index) const {
  if (index < 0 || index > LISTTOLVACNTRL) return 0;
  return its_ClassIDs[index];
}

// out must not be null. It receives a strdup copy, empty for a null list, which the caller
// releases with free.
bool TOLVA::validatePublisherList(const char *list, char **out, bool trace) {
  if (trace) traceInfo(1, "TOLVA::validatePublisherList() list = %s", list ? list : "");
  *out = strdup(list ? list : "");
  return true;
}
