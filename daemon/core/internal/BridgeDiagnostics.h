#pragma once
// The engine bridge as the source of the engine's diagnostic reports and of the
// administrator's data-vector work items. The queue thread installs the one of the bridge it
// made (installBridgeDiagnostics) and takes it away before the bridge goes.
#include <string>

#include "daemon/core/internal/EngineDiagnostics.h"

class TOLVA_KARV;

class BridgeDiagnostics final : public EngineDiagnostics {
 public:
  explicit BridgeDiagnostics(TOLVA_KARV &bridge) : bridge_(bridge) {}

  std::string forName(const std::string &name) override;
  std::string forObject(ResBase *object) override;
  // The engine's orders of the work item go to the engine queue's processing when a queue
  // runs; otherwise they wait in the engine for the next sequence.
  KARV_RC executeWorkitem(const unsigned char *bytes, uint32_t length, std::string &reply) override;

 private:
  // The bridge is the process's live one; once it is gone the source answers as not set up.
  bool bridgeLives() const;

  TOLVA_KARV &bridge_;
};

// Makes the bridge the installed source (null: the not-set-up one again); the source lives
// until it is replaced.
void installBridgeDiagnostics(TOLVA_KARV *bridge);
