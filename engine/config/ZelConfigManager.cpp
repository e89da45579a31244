/*
 * Keeps the configuration in two states, the applied one and the one read but still pending. Parts
 * are found through a map by key handle and also sit on one of two lists, which trade roles once a
 * read is accepted. A read gathers parts on the updated list and fills the new values; completing
 * makes those values the applied ones, while cancelling puts the earlier state back. The map owns
 * the parts, so map and lists must change together.
 */
#include "engine/config/ZelConfigManager.h"

#include "engine/foundation/ZelGlobDictionary.h"

using ZelDataVector::rcWarning;
using ZelDataVector::rsnNoConfigPartsFoundForUpdate;

const ZelDataVector::TableDefinition ZelConfigManager::cv_readConfigResponseTableDescriptorData = {
    ZelDataVector::cv_uConfigReadResponseTableId,
    ZelDataVector::cv_uConfigReadResponseTableId,
    {{colNewLevel, false, {}},
     {colNewLocation, false, {}},
     {colNewPartsRead, false, {}},
     {colObsoletePartsFound, false, {}},
     {colNonPartsChange, false, {}}},
    {},
    {}};

// Only addresses are taken here, as the lists are constructed after these pointers.
ZelConfigManager::ZelConfigManager()
    : iv_pListOfCurrentParts(&iv_arrListOfParts[0]), iv_pListOfUpdatedParts(&iv_arrListOfParts[1]) {}

ZelConfigManager::~ZelConfigManager() { cleanupParts(); }

bool ZelConfigManager::isUpdatePending() const {
  return iv_fObsoletePartsFound || iv_fNonPartsConfigChange || iv_pListOfUpdatedParts->getFirstElement();
}

bool ZelConfigManager::cancelConfigUpdate(Context *context) {
  if (!isUpdatePending()) {
    if (context) context->setRetCode(rcWarning, rsnNoConfigPartsFoundForUpdate);
    return false;
  }
  dropPendingUpdate();
  return true;
}

void ZelConfigManager::dropPendingUpdate() {
  // Each pass must take the first part off the updated list, or the loop would not end: new parts
  // are removed and deleted, the others move back to the applied ones.
  while (ZelConfigPart *part = iv_pListOfUpdatedParts->getFirstElement()) {
    if (part->isNew()) {
      removePart(part);
      delete part;
    } else {
      iv_pListOfCurrentParts->add(part);
    }
  }
  completeConfigUpdate(true);
}

void ZelConfigManager::completeConfigUpdate(bool cancel) {
  if (!cancel) {
    iv_strConfigSet = iv_strNewConfigSet;
    iv_strConfigLevel = iv_strNewConfigLevel;
    iv_strConfigVersion = iv_strNewConfigVersion;
    iv_strConfigLocation = iv_strNewConfigLocation;
  }
  iv_strNewConfigSet.clear();
  iv_strNewConfigLevel.clear();
  iv_strNewConfigVersion.clear();
  iv_strNewConfigLocation.clear();
  iv_fObsoletePartsFound = iv_fNonPartsConfigChange = false;
}

void ZelConfigManager::addOrReplaceConfigPart(ZelConfigPart *part) {
  ZelConfigPart *existing = locateConfigPart(part->getId().getText());
  if (existing && existing != part) {
    removePart(existing);
    delete existing;
  }
  iv_collOfParts[part->getId().getHandle()] = part;
  iv_pListOfCurrentParts->add(part);
}

ZelConfigPart *ZelConfigManager::locateConfigPart(const char *key) const {
  // The map compares handles, not text, so the key is first looked up in the administration
  // dictionary; without a handle there no part can match.
  ZelImmStr::Dictionary *dictionary = ZelGlobDictionary<ZelPart::Admin>::current;
  ZelImmStr::Handle *handle = dictionary ? dictionary->locateHandle(key) : nullptr;
  const auto found = handle ? iv_collOfParts.find(handle) : iv_collOfParts.end();
  return found == iv_collOfParts.end() ? nullptr : found->second;
}

void ZelConfigManager::queryConfigInfo(ZelDataVector::OutMsg::Table &table) const {
  const std::pair<ZelConfigPart::InfoKind, const std::string *> rows[] = {
      {ZelConfigPart::ikSet, &iv_strConfigSet},
      {ZelConfigPart::ikLevel, &iv_strConfigLevel},
      {ZelConfigPart::ikVersion, &iv_strConfigVersion}};
  for (const auto &[kind, text] : rows) {
    table.addRow();
    table.setData(ZelConfigPart::colInfoKind, kind);
    table.setData(ZelConfigPart::colInfoText, text->c_str());
  }
  // Rows follow the order of the handle addresses, not that of the key texts.
  for (const auto &[key, part] : iv_collOfParts)
    if (!part->isNew()) part->query(table);
}

void ZelConfigManager::setCurrentConfigPart(ZelConfigPart *part) {
  iv_pCurrentConfigPart = part;
  ZelConfig::Part::setPartBeingApplied(part);
}

void ZelConfigManager::addPart(ZelConfigPart *part) {
  iv_collOfParts[part->getId().getHandle()] = part;
  iv_pListOfUpdatedParts->add(part);
}

void ZelConfigManager::removePart(ZelConfigPart *part) {
  // The part's own id supplies the handle, so this must run before the part is deleted, which is
  // left to the caller.
  iv_collOfParts.erase(part->getId().getHandle());
  if (PartList *list = part->getList()) list->remove(part);
}

void ZelConfigManager::swapLists() {
  // With the toggle going from 0 to 1, list 1 becomes the current one and list 0 the updated one.
  iv_nListToggle ^= 1;
  iv_pListOfCurrentParts = &iv_arrListOfParts[iv_nListToggle];
  iv_pListOfUpdatedParts = &iv_arrListOfParts[iv_nListToggle ^ 1];
}

void ZelConfigManager::cleanupParts() {
  while (!iv_collOfParts.empty()) {
    ZelConfigPart *part = iv_collOfParts.begin()->second;
    removePart(part);
    delete part;
  }
}
