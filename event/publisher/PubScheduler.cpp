/*
 * Loads the configured publishers and passes each event row to those the current mask selects.
 * loadPublisher has to run before publish, and unloadPublisher comes at the end. The enabled flag
 * in each module links the steps: a failed load or a PubError while publishing clears it, and
 * publish then passes that module over while the others go on.
 */
#include "event/publisher/PubScheduler.h"

#include <cstring>
#include <exception>
#include <string>

#include "event/publisher/PubError.h"
#include "event/publisher/PubErrorLog.h"
#include "event/publisher/PublisherSupport.h"

PubScheduler::PubScheduler(std::function<int32_t()> mask, std::unique_ptr<PubConfig> config)
    : iv_mask(std::move(mask)), iv_pubConfig(std::move(config)) {}

void PubScheduler::loadPublisher() {
  try {
    iv_pubConfig->readFile();
  } catch (const PubError &error) {
    publisher_syslog(error);
    // A fresh configuration drops whatever was read before the error, leaving just what
    // addWQTPublisher adds next.
    iv_pubConfig = std::make_unique<PubConfig>();
  }
  iv_pubConfig->addWQTPublisher();
  for (int i = 0; i < iv_pubConfig->getNumberPublisher(); ++i) {
    PubModule *module = iv_pubConfig->getPublisher(i);
    try {
      module->initDLL();
    } catch (const PubError &error) {
      publisher_syslog(error);
      module->enable(0);
    } catch (const std::exception &) {
      module->enable(0);
    }
  }
}

void PubScheduler::unloadPublisher() {
  for (int i = 0; i < iv_pubConfig->getNumberPublisher(); ++i) {
    // One try per module, so a failing destroy does not keep the remaining libraries loaded.
    try {
      iv_pubConfig->getPublisher(i)->destroyDLL();
    } catch (const PubError &error) {
      publisher_syslog(error);
    } catch (const std::exception &) {
    }
  }
}

int PubScheduler::isEventForPublisher(int32_t mask, const char *name) {
  const bool wqt = name != nullptr && std::strcmp(name, "WQT") == 0;
  // Mask 1 selects every publisher but WQT, 2 only WQT, 3 both kinds; a higher value such as 4
  // selects none. A null name counts as not WQT.
  const int result = mask == 1 ? !wqt : mask == 2 ? wqt : mask == 3 ? 1 : 0;
  publisher_trace((std::string("PubScheduler::isEventForPublisher() ") + (name != nullptr ? name : "") + " = " +
                   std::to_string(result)).c_str());
  return result;
}

void PubScheduler::checkEnabled() {
  // The check runs once per scheduler, at the first row that passes the filter under mask 1 or 3,
  // so modules disabled later are not logged here.
  if (iv_checkEnabled) return;
  iv_checkEnabled = true;
  int disabled = 0;
  for (int i = 0; i < iv_pubConfig->getNumberPublisher(); ++i) disabled += !iv_pubConfig->getPublisher(i)->isEnabled();
  if (disabled > 0 || iv_pubConfig->getNumberPublisher() < 2) pubErrorLog(26, __FILE__, __LINE__, "");
}

void PubScheduler::publish(PubData::DVS_Table_Row *row) {
  // Asked anew for each row, so a changed mask takes effect with the next event.
  const int32_t mask = iv_mask();
  if (mask < 1) {
    publisher_trace("PubScheduler::publish() all publishers disabled.");
    return;
  }
  if (mask == 1 || mask == 3) {
    // A nonzero result drops the row for all publishers, under mask 3 for WQT too; mask 2 bypasses
    // this filter.
    if (iv_pubFilter.checkEventAttributes(row) != 0) return;
    publisher_trace("PubAgent::publish() printDVSTableRow start ----");
    PubData::printDVSTableRow(row);
    publisher_trace("PubAgent::publish() printDVSTableRow end   ----");
    checkEnabled();
  }
  for (int i = 0; i < iv_pubConfig->getNumberPublisher(); ++i) {
    PubModule *module = iv_pubConfig->getPublisher(i);
    if (!module->isEnabled() || !isEventForPublisher(mask, module->getPublisherName())) continue;
    try {
      module->publish(row);
    } catch (const PubError &error) {
      publisher_syslog(error);
      module->enable(0);
    } catch (const std::exception &) {
    }
  }
}
