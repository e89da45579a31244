/*
 * Drives the publisher side of the daemon: init() loads the modules through the scheduler,
 * publish() feeds them row by row, and destroy() unloads them. One row buffer is reused for all
 * queued rows, while the started and stopped events use a temporary row, so they do not overwrite
 * the row in hand. iv_initDone guards the order of calls, and publish() before init() or after
 * destroy() just deletes its item.
 */
#include "event/publisher/PubAgent.h"

#include <cstring>

#include "event/publisher/PubConfig.h"
#include "event/publisher/PubDVSAccess.h"
#include "event/publisher/PubFilter.h"
#include "event/publisher/PubScheduler.h"
#include "event/publisher/PublisherSupport.h"
#include "event/publisher/TolvaPublisher.h"

namespace {

PubAgent cv_pubAgent;

}  // namespace

PubAgent::PubAgent() = default;

PubAgent::~PubAgent() { PubData::deleteDVSTableRow(iv_dvsRow); }

PubAgent &PubAgent::instance() { return cv_pubAgent; }

void PubAgent::setClusterName(const char *name) {
  iv_hasClusterName = name != nullptr;
  iv_ClusterName = name != nullptr ? name : "";
}

const char *PubAgent::getClusterName() const { return iv_hasClusterName ? iv_ClusterName.c_str() : nullptr; }

// Without a publisher object the mask is 0. The scheduler gets this as a callback, so a publisher
// set after init() still counts.
int32_t PubAgent::mask() const { return iv_TolvaPublisher != nullptr ? iv_TolvaPublisher->getPublishers() : 0; }

void PubAgent::init() {
  publisher_trace("PubAgent::init()");
  if (iv_initDone) return;
  // Every start of the publisher thread opens a run of its own with its started event.
  iv_initFirstEvent = 0;
  setClusterName(nullptr);
  iv_pubScheduler = std::make_unique<PubScheduler>([this] { return mask(); }, std::make_unique<PubConfig>());
  iv_pubScheduler->loadPublisher();
  iv_dvsRow = PubData::createDVSTableRow(PubData::DVS_ATTR_TABLE_SIZE);
  iv_initDone = 1;
}

void PubAgent::publishAutomationManagerEvent(int which) {
  PubData::DVS_Table_Row *row = PubData::createDVSTableRow(PubData::DVS_ATTR_TABLE_SIZE);
  try {
    PubFilter().createAutomationManagerEventAttributes(row, which, getClusterName());
    iv_pubScheduler->publish(row);
  } catch (...) {
    // The row is a raw pointer, so it has to be freed on the failing path too before the exception
    // goes on.
    PubData::deleteDVSTableRow(row);
    throw;
  }
  PubData::deleteDVSTableRow(row);
}

void PubAgent::publishStartedEvent(const PubData::DVS_Table_Row *row) {
  if (iv_initFirstEvent) return;
  const char *domain = PubData::getDVSTableRowStrVal(row, ATTR_DOMAIN_NAME);
  // A domain that begins with "TOLVA", such as "TOLVA1", does not become the cluster name; the
  // started event then waits for a later row.
  if (domain != nullptr && *domain != '\0' && std::strncmp(domain, "TOLVA", 5) != 0) setClusterName(domain);
  if (getClusterName() == nullptr) return;
  publishAutomationManagerEvent(PubFilter::ZR_STARTED_AUTOMATION_MANAGER);
  // Set after the event went out: if publishing throws, the next row tries again.
  iv_initFirstEvent = 1;
}

void PubAgent::publish(void *item) {
  // Takes ownership before the checks, so the item is freed on an early return and on an exception
  // alike.
  std::unique_ptr<PubDVSAccess> access(static_cast<PubDVSAccess *>(item));
  if (!iv_initDone || access == nullptr) return;
  publisher_trace("PubAgent::publish()");
  for (int t = 0; t < access->getNumberTables(); ++t) {
    const int rows = access->getNumberRows(t);
    for (int r = 0; r < rows; ++r) {
      PubData::resetDVSTableRow(iv_dvsRow);
      access->getDVSTableRow(iv_dvsRow, t, r);
      // Must come before the row itself, so that the modules see the started event first.
      publishStartedEvent(iv_dvsRow);
      iv_pubScheduler->publish(iv_dvsRow);
    }
  }
}

void PubAgent::discard(void *item) { delete static_cast<PubDVSAccess *>(item); }

void PubAgent::destroy() {
  publisher_trace("PubAgent::destroy()");
  if (!iv_initDone) return;
  // Cleared first, so a repeated destroy() returns early even if something below throws.
  iv_initDone = 0;
  try {
    publishAutomationManagerEvent(PubFilter::ZR_STOPPED_AUTOMATION_MANAGER);
  } catch (...) {
    // The modules are unloaded all the same.
  }
  PubData::deleteDVSTableRow(iv_dvsRow);
  iv_dvsRow = nullptr;
  // The modules are unloaded after the stopped event, which they still have to receive.
  iv_pubScheduler->unloadPublisher();
  iv_pubScheduler.reset();
}
