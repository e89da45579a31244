#pragma once

// The administration part: the memory part that owns the configuration manager and the
// diagnostic recording file. It exists once, from the engine's start to its end; `current`
// points to it.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/config/ZelConfigManager.h"
#include "engine/foundation/ZelPart.h"
#include "engine/language/DataVectorFormat.h"

class ZelAdmStructure : public ZelPart::Admin {
 public:
  class AdminInterpreter;

  enum RECORD_TYPE {
    RECORD_CONFIG_PART_STRUC = 0,
    RECORD_CONFIG_PART_SCHED = 1,
    RECORD_HANDLE_REQUEST = 2,
    RECORD_HANDLE_COMPLETED_REQUEST = 3,
    RECORD_HANDLE_EXPIRED_TIMER = 4,
    RECORD_COMPLETE_REQUEST = 5,
    RECORD_SEND = 6,
    RECORD_END = 7
  };
  // Records start on multiples of this many bytes.
  static constexpr long cv_lRecordAlignment = 80;

  static inline ZelAdmStructure *current = nullptr;

  // Deletes the current instance, when there is one, and makes a new one. The schedule
  // structure is made with it when it does not exist, so that schedule parts always have
  // their structure.
  static void createInstance();
  // Deletes the current instance and the schedule structure.
  static void destroyInstance();

  ZelAdmStructure(const ZelAdmStructure &) = delete;
  ZelAdmStructure &operator=(const ZelAdmStructure &) = delete;

  ZelConfigManager *getConfigManager() const { return iv_pConfigManager.get(); }

  bool isRecordingDiagInfo() const { return iv_pDiagInfoRecordingFile != nullptr; }
  const std::string &getDiagInfoRecordDest() const { return iv_strDiagInfoRecordDest; }
  // Records into `file`, named `destination`, from now on; the part closes it.
  void enableDiagInfoRecording(const char *destination, std::FILE *file);
  // Writes one record at the next record boundary. A failed write is traced and stops the
  // recording; the caller is not told.
  void recordDiagInfo(RECORD_TYPE type, ZelDataVector::Word parameter, const void *data, std::size_t length);
  // When recording, writes the end record and stops.
  void disableDiagInfoRecording();
  // When recording, closes the file and forgets it and its destination.
  void stopDiagInfoRecording();

 private:
  ZelAdmStructure();
  ~ZelAdmStructure() override;
  static void destroyAdministration();

  // Before the part's memory goes: its parts come from the part's pools.
  std::unique_ptr<ZelConfigManager> iv_pConfigManager;
  std::string iv_strDiagInfoRecordDest;
  std::FILE *iv_pDiagInfoRecordingFile = nullptr;
};
