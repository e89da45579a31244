#pragma once
// The consumer of the daemon's event queue: turns each queued event vector into event rows
// and hands them to the scheduler, framed by the automation manager's started event (at the
// first row of a known domain) and stopped event (at the end). Plug-ins reach the daemon's
// objects through the singleton.
#include <cstdint>
#include <memory>
#include <string>

#include "event/publisher/PubData.h"
#include "event/publisher/PubPublisher.h"

class KARVQ;
class PubConfig;
class PubScheduler;
class TOLVA_KARV_PUB;
class TolvaPublisher;

class PubAgent : public PubPublisher {
 public:
  PubAgent();
  ~PubAgent() override;
  PubAgent(const PubAgent &) = delete;
  PubAgent &operator=(const PubAgent &) = delete;

  static PubAgent &instance();

  void init() override;
  void destroy() override;
  // `item` is a PubDVSAccess, deleted here.
  void publish(void *item) override;
  // Deletes a PubDVSAccess that is not published.
  void discard(void *item) override;

  void setKARVQ(KARVQ *karvQ) { iv_karvQ = karvQ; }
  KARVQ *getKARVQ() const { return iv_karvQ; }
  void setKARV(TOLVA_KARV_PUB *karv) { iv_karv = karv; }
  TOLVA_KARV_PUB *getKARV() const { return iv_karv; }
  void setTolvaPublisher(TolvaPublisher *publisher) { iv_TolvaPublisher = publisher; }
  TolvaPublisher *getTolvaPublisher() const { return iv_TolvaPublisher; }
  void setClusterName(const char *name);
  // Null until known.
  const char *getClusterName() const;

  // The scheduler while initialised (for the daemon's status and for tests), else null.
  PubScheduler *scheduler() const { return iv_pubScheduler.get(); }

 private:
  int32_t mask() const;
  void publishStartedEvent(const PubData::DVS_Table_Row *row);
  void publishAutomationManagerEvent(int which);

  int iv_initDone = 0;
  int iv_initFirstEvent = 0;
  std::unique_ptr<PubScheduler> iv_pubScheduler;
  PubData::DVS_Table_Row *iv_dvsRow = nullptr;
  KARVQ *iv_karvQ = nullptr;
  TOLVA_KARV_PUB *iv_karv = nullptr;
  TolvaPublisher *iv_TolvaPublisher = nullptr;
  bool iv_hasClusterName = false;
  std::string iv_ClusterName;
};
