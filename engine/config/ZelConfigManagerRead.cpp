// Reading a configuration: the location, the map, the set and every new part file.
#include <cstring>

#include "engine/config/ZelAdmStructure.h"
#include "engine/config/ZelConfigApplier.h"
#include "engine/config/ZelConfigFile.h"
#include "engine/config/ZelConfigLocation.h"
#include "engine/config/ZelConfigManager.h"
#include "engine/config/ZelConfigText.h"
#include "engine/config/ZelSchStructureInterpreter.h"
#include "engine/foundation/ZelGlobDictionary.h"
#include "engine/language/Translate.h"

using ZelDataVector::rcInformation;
using ZelDataVector::rcInstructionError;
using ZelDataVector::rcWarning;
using ZelDataVector::RetCodeReason;

namespace {
// The prefix words of a vector: encoding, character encoding, total length.
constexpr std::size_t cv_uPrefixBytes = 12;
}  // namespace

// Gives the reason as text for the error details; an empty result means that the type's target can
// be used without a null check.
std::string ZelConfigManager::missingTargetOf(ZelConfigPart::Type type) const {
  if (type == ZelConfigPart::Schedule) return ZelSchStructure::psCurrent ? "" : "the schedule structure does not exist";
  return iv_pStructureApplier ? "" : "no applier of structure parts is set";
}

void ZelConfigManager::readConfig(Context &context, const char *configId, const char *location) {
  // Parts that an earlier read moved to the updated list must return first, or this read would
  // take them for duplicates and skip them as such.
  if (isUpdatePending()) dropPendingUpdate();
  try {
    // A null location becomes an empty one, which the constructor refuses, so it is reported like
    // any other failed read.
    const ZelConfigLocation where(location ? location : "");
    readConfigSet(context, where, getConfigSetFile(where, configId ? configId : ""));
  } catch (const ConfigReadError &error) {
    // The failure may come after some lines were carried out. New parts read so far are deleted
    // and applied parts already moved go back, which restores the state before the read.
    dropPendingUpdate();
    context.setRetCode(rcInstructionError, error.getRetCodeReason(), error.getDetails().c_str());
  }
}

// A map line holds the configuration id, a word that is not used here and the member of the set
// file. With the location "cfg/" and the id "prod", the line "PROD X SETA" gives "cfg/SETA".
std::string ZelConfigManager::getConfigSetFile(const ZelConfigLocation &location, const char *configId) const {
  const std::string &mapFile = location.getMapFileName();
  ZelConfigFile map(mapFile, "r");
  if (!map.isOpen())
    throw ConfigReadError::systemError(ZelDataVector::rsnConfigMapCouldNotBeOpened, mapFile, map.getErrorNumber());
  const std::string wanted = ZelConfigText::upperCase(ZelConfigText::strip(configId));
  std::string line;
  while (map.readLine(line)) {
    if (ZelConfigText::isComment(line)) continue;
    const std::vector<std::string> words = ZelConfigText::words(line);
    // The comparison ignores case, and the first line that matches decides.
    if (ZelConfigText::upperCase(words[0]) != wanted) continue;
    // A matching line that is too short ends the search with an error; later lines with the same
    // id are not tried.
    if (words.size() < 3) throw ConfigReadError(ZelDataVector::rsnConfigMapIsNotValid, mapFile);
    return location.getMemberFileName(words[2]);
  }
  // The loop also ends at a read error, which must not be reported as an id that was not found.
  if (map.hasReadError())
    throw ConfigReadError::systemError(ZelDataVector::rsnConfigMapReadError, mapFile, map.getErrorNumber());
  throw ConfigReadError(ZelDataVector::rsnConfigIdNotFound, mapFile + ": " + configId);
}

void ZelConfigManager::readConfigSet(Context &context, const ZelConfigLocation &location,
                                     const std::string &setFile) {
  ZelConfigFile set(setFile, "r");
  if (!set.isOpen())
    throw ConfigReadError::systemError(ZelDataVector::rsnConfigSetCouldNotBeOpened, setFile, set.getErrorNumber());
  // A read that found no change leaves its new values in place. Without clearing them, a set
  // without CFGLEVEL would pass the check below with the old level.
  iv_strNewConfigLevel.clear();
  iv_strNewConfigVersion.clear();
  iv_fNewPartsRead = iv_fPartLinesFound = false;
  std::string line;
  while (set.readLine(line)) {
    if (ZelConfigText::isComment(line)) continue;
    const std::string text = ZelConfigText::stripLeading(line);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) {
      const std::string key = ZelConfigText::upperCase(ZelConfigText::stripTrailing(text.substr(0, equals)));
      // Only these two keys are settings, and the last one given wins. Any other line with "="
      // falls through and is treated as a part line.
      if (key == "VERSION" || key == "CFGLEVEL") {
        (key == "VERSION" ? iv_strNewConfigVersion : iv_strNewConfigLevel) =
            ZelConfigText::strip(text.substr(equals + 1));
        continue;
      }
    }
    readPartLine(context, location, setFile, text);
  }
  if (set.hasReadError())
    throw ConfigReadError::systemError(ZelDataVector::rsnConfigSetReadError, setFile, set.getErrorNumber());
  // Only a warning: a set with a level but no parts is accepted, and every part applied so far
  // then becomes obsolete.
  if (!iv_fPartLinesFound) context.setRetCode(rcWarning, ZelDataVector::rsnConfigSetNoPartsFound, setFile.c_str());
  // Checked after the last line because CFGLEVEL may stand anywhere in the set. By now parts may
  // have been added and moved, which readConfig undoes when it catches the error.
  if (iv_strNewConfigLevel.empty()) throw ConfigReadError(ZelDataVector::rsnConfigSetNoConfigLevelDefined, setFile);

  // Each applied part that the set lists again has moved to the updated list, so a part still here
  // is no longer listed.
  iv_fObsoletePartsFound = iv_pListOfCurrentParts->getFirstElement() != nullptr;
  iv_strNewConfigLocation = location.getRecordedLocation();
  iv_strNewConfigSet = setFile;
  iv_fNonPartsConfigChange = iv_strConfigSet != iv_strNewConfigSet || iv_strConfigLevel != iv_strNewConfigLevel ||
                             iv_strConfigVersion != iv_strNewConfigVersion ||
                             iv_strConfigLocation != iv_strNewConfigLocation;
  addResponseTable(context);
  // Every applied part was listed again and nothing is new, so the updated list simply becomes the
  // current one. Left as it was, it would make isUpdatePending() report parts to apply.
  if (!iv_fNewPartsRead && !iv_fObsoletePartsFound) swapLists();
}

// Carries out one part line, made of the member, the type and a signature. A part already known by
// its key is only moved or skipped; otherwise its file is read, and the part is added once that
// has worked.
void ZelConfigManager::readPartLine(Context &context, const ZelConfigLocation &location, const std::string &setFile,
                                    const std::string &line) {
  static constexpr RetCodeReason cv_missingWord[] = {ZelDataVector::rsnConfigSetMissingPartId,
                                                     ZelDataVector::rsnConfigSetMissingPartType,
                                                     ZelDataVector::rsnConfigSetMissingPartSignature};
  iv_fPartLinesFound = true;
  const std::vector<std::string> words = ZelConfigText::words(line);
  // The number of words found picks the reason: "P1 STRUCTURE" has two, so entry 2 reports the
  // missing signature.
  if (words.size() < 3) throw ConfigReadError(cv_missingWord[words.size()], setFile + ": " + line);
  const std::string type = ZelConfigText::upperCase(words[1]);
  if (type != "STRUCTURE" && type != "SCHEDULE")
    throw ConfigReadError(ZelDataVector::rsnConfigSetInvalidPartType, setFile + ": " + line);

  const std::string partFile = location.getMemberFileName(words[0]);
  // The signature is part of the key. With "cfg/", the line "P1 STRUCTURE S1" gives
  // "cfg/P1.STRUCTURE.S1"; changing it to S2 reads the file as a new part and leaves the old one
  // obsolete. A file changed under the same signature is not read again.
  const std::string key = partFile + "." + type + "." + words[2];
  const std::string details = words[0] + ": " + key;
  if (ZelConfigPart *existing = locateConfigPart(key.c_str())) {
    // A part on the updated list was already met in this read, whether new or applied before.
    if (iv_pListOfUpdatedParts->contains(existing)) {
      context.setRetCode(rcInformation, ZelDataVector::rsnConfigPartDuplicateSkip, details.c_str());
    } else {
      context.setRetCode(rcInformation, ZelDataVector::rsnConfigPartNoUpdateSkip, details.c_str());
      // Moves the applied part over without opening its file, which keeps it from being counted as
      // obsolete.
      iv_pListOfUpdatedParts->add(existing);
    }
    return;
  }
  const ZelConfigPart::Type partType = type == "SCHEDULE" ? ZelConfigPart::Schedule : ZelConfigPart::Structure;
  std::unique_ptr<ZelConfigPartReader> reader = readConfigPart(context, partFile, key, partType);
  if (!reader) throw ConfigReadError(ZelDataVector::rsnConfigPartIsNotValid, key);
  // The part enters the map and the list only after its vector was accepted, so a refused one
  // leaves nothing to remove.
  addPart(new ZelConfigPart(key.c_str(), partType, std::move(reader)));
  iv_fNewPartsRead = true;
}

std::unique_ptr<ZelConfigPartReader> ZelConfigManager::readConfigPart(Context &context, const std::string &fileName,
                                                                      const std::string &key,
                                                                      ZelConfigPart::Type type) {
  const std::string missingTarget = missingTargetOf(type);
  // Must come first: the code below and preprocessConfigPart use the schedule structure or the
  // applier without checking them.
  if (!missingTarget.empty()) throw ConfigReadError(ZelDataVector::rsnConfigPartIsNotValid, key + ": " + missingTarget);

  ZelConfigFile file(fileName, "rb");
  if (!file.isOpen())
    throw ConfigReadError::systemError(ZelDataVector::rsnConfigPartCouldNotBeOpened, fileName, file.getErrorNumber());
  // Builds the error at the moment of the failure, telling a system error from a file that is
  // merely too short.
  const auto shortRead = [&file, &fileName] {
    return file.hasReadError()
               ? ConfigReadError::systemError(ZelDataVector::rsnConfigPartReadError, fileName, file.getErrorNumber())
               : ConfigReadError(ZelDataVector::rsnConfigPartIsNotValid, fileName);
  };
  unsigned char prefix[cv_uPrefixBytes];
  if (!file.readAt(0, prefix, sizeof prefix)) throw shortRead();
  const Word encoding = ZelDataVector::loadWord(prefix);
  if (encoding != ZelDataVector::cv_uEncodingNative && encoding != ZelDataVector::cv_uEncodingSwapped)
    throw ConfigReadError(ZelDataVector::rsnConfigPartIsNotValid, fileName);
  // The encoding word tells the byte order in which the length is to be loaded. A length of 0x40
  // in the swapped order would otherwise be taken as 0x40000000.
  const Word length = ZelDataVector::loadWord(prefix + ZelDataVector::cv_prefixTotalLengthOffset,
                                              encoding == ZelDataVector::cv_uEncodingSwapped);
  // The length word sizes the buffer: it must not promise more than the file holds.
  const long size = file.getSize();
  // For a directory or a pipe there is no size to check the length against, so it is refused.
  if (size < 0) throw ConfigReadError(ZelDataVector::rsnConfigPartIsNotValid, fileName + ": not a regular file");
  // The length counts the prefix too, so it is at least 12. For a file of 100 bytes, 8 and 120 are
  // refused, while 80 is accepted and the last 20 bytes are ignored.
  if (length < sizeof prefix || length > static_cast<unsigned long>(size))
    throw ConfigReadError(ZelDataVector::rsnConfigPartIsNotValid,
                          fileName + ": vector length " + std::to_string(length) + " does not fit the file size " +
                              std::to_string(size));
  auto data = std::make_unique<unsigned char[]>(length);
  // Starts again at offset 0, because the buffer must hold the whole vector with its prefix.
  if (!file.readAt(0, data.get(), length)) throw shortRead();

  ZelDataVector::InpMsg *workItem = context.getInpMsg();
  // Without a work item the current request part is used instead.
  ZelPart::Request *requestPart = workItem ? workItem->getRequestPart() : ZelPart::Request::getCurrent();
  // The reader takes over the buffer. The part type selects the dictionary, and only structure
  // parts get a factory for global procedures.
  auto reader = type == ZelConfigPart::Schedule
                    ? std::make_unique<ZelConfigPartReader>(std::move(data), length, requestPart,
                                                            ZelGlobDictionary<ZelPart::Schedule>::current, nullptr)
                    : std::make_unique<ZelConfigPartReader>(std::move(data), length, requestPart,
                                                            ZelGlobDictionary<ZelPart::Structure>::current,
                                                            iv_pStructureApplier->getGlobalProcedureFactory());
  // Recorded before preprocessing, so that a vector which is then refused is in the diagnostics as
  // well.
  if (ZelAdmStructure *admin = ZelAdmStructure::current; admin && admin->isRecordingDiagInfo())
    admin->recordDiagInfo(type == ZelConfigPart::Schedule ? ZelAdmStructure::RECORD_CONFIG_PART_SCHED
                                                          : ZelAdmStructure::RECORD_CONFIG_PART_STRUC,
                          0, reader->getData(), reader->getLength());
  if (!preprocessConfigPart(context, *reader, key, type)) return nullptr;
  return reader;
}

// Checks the vector on a context of its own that lasts only for this call. Just the verdict is
// returned; the return code of that context is not passed on.
bool ZelConfigManager::preprocessConfigPart(Context &context, ZelConfigPartReader &reader, const std::string &key,
                                            ZelConfigPart::Type type) {
  std::unique_ptr<Context> fresh;
  if (type == ZelConfigPart::Schedule)
    fresh = std::make_unique<ZelSchStructure::ScheduleInterpreter::Context>(
        &ZelSchStructure::psCurrent->getInterpreter());
  else
    fresh = iv_pStructureApplier->newUpdaterContext();
  fresh->setInpMsg(&reader);
  reader.setMasterInpMsg(context.getInpMsg());
  const bool accepted = reader.preprocess(fresh.get(), reader.getData(), reader.getLength(), key.c_str());
  // The reader is kept in the part until the update, beyond this work item, so the link is cleared
  // whether or not the vector was accepted.
  reader.setMasterInpMsg(nullptr);
  return accepted;
}

void ZelConfigManager::addResponseTable(Context &context) const {
  ZelDataVector::InpMsg *workItem = context.getInpMsg();
  // Without a work item there is no reply to add the table to.
  if (!workItem) return;
  ZelDataVector::OutMsg::Table *table =
      workItem->getOutMsg()->addTable(cv_readConfigResponseTableDescriptorData, &context);
  table->addRow();
  table->setData(colNewLocation, iv_strNewConfigLocation.c_str());
  table->setData(colNewLevel, iv_strNewConfigLevel.c_str());
  // The flags go out as words, 1 for true and 0 for false.
  table->setData(colNewPartsRead, Word{iv_fNewPartsRead});
  table->setData(colObsoletePartsFound, Word{iv_fObsoletePartsFound});
  table->setData(colNonPartsChange, Word{iv_fNonPartsConfigChange});
}
