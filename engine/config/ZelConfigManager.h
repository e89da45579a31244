#pragma once

// The configuration manager loads the engine's configuration from files. A configuration
// map names, per configuration id, a configuration set; the set file names the
// configuration parts, each a data-vector file that holds a structure or a schedule
// procedure. Reading validates the whole set and preprocesses every new part without
// changing the running model; applying runs the "MAIN" procedure of each new part against
// the engine structure or the schedule structure and deletes the parts that the set no
// longer lists; cancelling drops what was read.
#include <map>
#include <memory>
#include <string>

#include "engine/config/ZelConfigPart.h"
#include "engine/config/ZelConfigReadError.h"
#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/language/InterpreterContext.h"
#include "engine/language/OutMsg.h"
#include "engine/language/TableDefinition.h"

class ZelConfigApplier;
class ZelConfigLocation;

class ZelConfigManager {
 public:
  using ConfigReadError = ZelConfigReadError;
  using Context = ZelPCode::Interpreter::Context;
  using Word = ZelDataVector::Word;

  // Columns of the response table of a read.
  enum ResponseColumn : Word {
    colNewLevel = 0x9011,
    colNewLocation = 0x9021,
    colNewPartsRead = 0x9030,
    colObsoletePartsFound = 0x9040,
    colNonPartsChange = 0x9050
  };
  static const ZelDataVector::TableDefinition cv_readConfigResponseTableDescriptorData;

  ZelConfigManager();
  // Deletes every part.
  ~ZelConfigManager();
  ZelConfigManager(const ZelConfigManager &) = delete;
  ZelConfigManager &operator=(const ZelConfigManager &) = delete;

  // Structure parts are read and applied through the applier, which the manager does not own;
  // without one they are refused.
  void setStructureApplier(ZelConfigApplier *applier) { iv_pStructureApplier = applier; }
  ZelConfigApplier *getStructureApplier() const { return iv_pStructureApplier; }

  // Reads and validates the configuration that the map at `location` names for `configId`.
  // A read still pending is cancelled first. A failed read is reported on the context
  // (return code 8) and leaves the configuration as it was.
  void readConfig(Context &context, const char *configId, const char *location);
  // Applies what was read.
  void updateConfig(Context &context);
  // Drops what was read; with a context, a warning when nothing was pending. Returns
  // whether anything was pending.
  bool cancelConfigUpdate(Context *context);
  // The values of the configuration read become the applied ones, or with `cancel` are
  // dropped.
  void completeConfigUpdate(bool cancel);
  // A part of the same key is deleted and replaced; the part joins the applied parts.
  void addOrReplaceConfigPart(ZelConfigPart *part);
  // Recovery does nothing: no configuration is saved to recover from, so a recovery is never
  // pending either.
  void recoverConfig(Context &, bool) {}

  // Rows of the configuration information: the applied set, level and version, then every
  // part that is not new with its sources.
  void queryConfigInfo(ZelDataVector::OutMsg::Table &table) const;

  ZelConfigPart *getCurrentConfigPart() const { return iv_pCurrentConfigPart; }
  ZelConfigPart *locateConfigPart(const char *key) const;
  std::size_t getNumberOfParts() const { return iv_collOfParts.size(); }
  const std::string &getConfigSet() const { return iv_strConfigSet; }
  const std::string &getConfigLevel() const { return iv_strConfigLevel; }
  const std::string &getConfigVersion() const { return iv_strConfigVersion; }
  const std::string &getConfigLocation() const { return iv_strConfigLocation; }
  const std::string &getNewConfigSet() const { return iv_strNewConfigSet; }
  const std::string &getNewConfigLevel() const { return iv_strNewConfigLevel; }
  const std::string &getNewConfigVersion() const { return iv_strNewConfigVersion; }
  const std::string &getNewConfigLocation() const { return iv_strNewConfigLocation; }

 private:
  using PartList = ZelListFor<ZelConfigManager, ZelConfigPart>;

  // The set file that the map names for the configuration id.
  std::string getConfigSetFile(const ZelConfigLocation &location, const char *configId) const;
  void readConfigSet(Context &context, const ZelConfigLocation &location, const std::string &setFile);
  void readPartLine(Context &context, const ZelConfigLocation &location, const std::string &setFile,
                    const std::string &line);
  std::unique_ptr<ZelConfigPartReader> readConfigPart(Context &context, const std::string &fileName,
                                                      const std::string &key, ZelConfigPart::Type type);
  bool preprocessConfigPart(Context &context, ZelConfigPartReader &reader, const std::string &key,
                            ZelConfigPart::Type type);
  // Why parts of that type cannot be read or applied now, or nothing.
  std::string missingTargetOf(ZelConfigPart::Type type) const;
  void applyConfigPart(Context &context, ZelConfigPart &part);
  void deleteObsoleteParts(Context &context);
  void addResponseTable(Context &context) const;
  bool isUpdatePending() const;
  // Drops what was read: new parts are deleted, parts listed again return to the applied
  // ones, the new values are forgotten.
  void dropPendingUpdate();
  void setCurrentConfigPart(ZelConfigPart *part);
  void addPart(ZelConfigPart *part);
  void removePart(ZelConfigPart *part);
  void swapLists();
  void cleanupParts();

  std::map<ZelImmStr::Handle *, ZelConfigPart *> iv_collOfParts;
  int iv_nListToggle = 0;
  std::string iv_strConfigSet, iv_strConfigLevel, iv_strConfigVersion, iv_strConfigLocation;
  std::string iv_strNewConfigSet, iv_strNewConfigLevel, iv_strNewConfigVersion, iv_strNewConfigLocation;
  PartList *iv_pListOfCurrentParts;
  PartList *iv_pListOfUpdatedParts;
  PartList iv_arrListOfParts[2];
  ZelConfigPart *iv_pCurrentConfigPart = nullptr;
  bool iv_fObsoletePartsFound = false;
  bool iv_fNonPartsConfigChange = false;
  bool iv_fNewPartsRead = false;
  bool iv_fPartLinesFound = false;
  ZelConfigApplier *iv_pStructureApplier = nullptr;
};
