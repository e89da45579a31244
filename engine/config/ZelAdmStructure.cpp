/*
 * Manages the life of the single administration object and writes its diagnostic records to a
 * stdio file. Construction registers the object in `current`; destruction ends a running recording
 * before the configuration manager goes. A recording lasts from enableDiagInfoRecording to the
 * stop that closes the file, and each record is flushed as it is written. A failed write ends in
 * the same stop, after which further records are ignored.
 */
#include "engine/config/ZelAdmStructure.h"

#include <cerrno>
#include <cstring>

#include "engine/config/ZelSchStructure.h"
#include "engine/foundation/ZelNotification.h"
#include "engine/model/ZelBridgeCallbacks.h"

namespace {
// Notifications of the recording: enabled, stopped, failed to write.
constexpr long cv_lNotifyRecordingEnabled = 1102;
constexpr long cv_lNotifyRecordingStopped = 1103;
constexpr long cv_lNotifyRecordingFailed = 1104;
}  // namespace

ZelAdmStructure::ZelAdmStructure() : iv_pConfigManager(std::make_unique<ZelConfigManager>()) { current = this; }

ZelAdmStructure::~ZelAdmStructure() {
  stopDiagInfoRecording();
  // `current` still points here while the manager is torn down and is cleared only afterwards.
  iv_pConfigManager.reset();
  if (current == this) current = nullptr;
}

void ZelAdmStructure::createInstance() {
  destroyAdministration();
  // The constructor stores the pointer in `current`, through which destroyAdministration later
  // deletes it.
  new ZelAdmStructure();
  if (!ZelSchStructure::psCurrent) ZelSchStructure::createInstance();
}

void ZelAdmStructure::destroyInstance() {
  destroyAdministration();
  ZelSchStructure::destroyInstance();
}

void ZelAdmStructure::destroyAdministration() { delete current; }

void ZelAdmStructure::enableDiagInfoRecording(const char *destination, std::FILE *file) {
  iv_strDiagInfoRecordDest = destination;
  iv_pDiagInfoRecordingFile = file;
  ZelNotification(cv_lNotifyRecordingEnabled, destination).send();
}

void ZelAdmStructure::recordDiagInfo(RECORD_TYPE type, ZelDataVector::Word parameter, const void *data,
                                     std::size_t length) {
  if (!iv_pDiagInfoRecordingFile) return;
  std::FILE *file = iv_pDiagInfoRecordingFile;
  const ZelDataVector::Word header[] = {static_cast<ZelDataVector::Word>(type), parameter,
                                        static_cast<ZelDataVector::Word>(length)};
  // Clearing errno keeps an older error out of the report; if the failing call sets none, EIO
  // stands in below.
  errno = 0;
  // The first failing step is named here and the later ones are skipped. The length test matters
  // for RECORD_END: fwrite returns 0 for a zero size, which would look like a failure.
  const char *failed = nullptr;
  const long position = std::ftell(file);
  // Rounds up to the next boundary: 80 stays 80 and 81 becomes 160. At 0 the division truncates to
  // 0, so the first record starts at 80.
  if (position < 0 || std::fseek(file, ((position - 1) / cv_lRecordAlignment + 1) * cv_lRecordAlignment, SEEK_SET))
    failed = "seek";
  else if (std::fwrite(header, sizeof header, 1, file) != 1 || (length && std::fwrite(data, length, 1, file) != 1))
    failed = "write";
  else if (std::fflush(file) != 0)
    failed = "flush";
  if (!failed) return;

  const int error = errno ? errno : EIO;
  const std::string text = std::string(failed) + " error " + std::to_string(error) + ": " + std::strerror(error);
  ZelNotification(cv_lNotifyRecordingFailed, iv_strDiagInfoRecordDest.c_str(), text.c_str()).send();
  tolva_daemon_karve_trace(nullptr, ("KARVE-DIAGINFO recording to " + iv_strDiagInfoRecordDest + " stopped: " + text)
                                        .c_str());
  // Must come after both messages, since it clears the destination they name.
  stopDiagInfoRecording();
}

void ZelAdmStructure::disableDiagInfoRecording() {
  if (!iv_pDiagInfoRecordingFile) return;
  // If this write fails, the recording is already closed and the next call returns at its check.
  recordDiagInfo(RECORD_END, 0, nullptr, 0);
  stopDiagInfoRecording();
}

void ZelAdmStructure::stopDiagInfoRecording() {
  if (!iv_pDiagInfoRecordingFile) return;
  std::fclose(iv_pDiagInfoRecordingFile);
  iv_pDiagInfoRecordingFile = nullptr;
  ZelNotification(cv_lNotifyRecordingStopped, iv_strDiagInfoRecordDest.c_str()).send();
  iv_strDiagInfoRecordDest.clear();
}
