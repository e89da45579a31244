#pragma once

// One configuration part: a data-vector file of a configuration set that holds a structure
// or a schedule procedure. Its key is the part file name, its type and its signature; while
// it is read and not yet applied it keeps its reader, afterwards the configuration sources
// that its procedure defined.
#include <memory>

#include "engine/config/ZelConfigPartReader.h"
#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/foundation/ZelPart.h"
#include "engine/language/OutMsg.h"
#include "engine/language/ZelConfig.h"

class ZelConfigApplier;
class ZelConfigManager;

class ZelConfigPart : public ZelGlobClassPool<ZelPart::Admin, ZelConfigPart, 8>::Element,
                      public ZelListFor<ZelConfigManager, ZelConfigPart>::Element,
                      public ZelConfig::Part {
 public:
  enum Type { Structure = 0, Schedule = 1 };

  // Query columns of the configuration information: the kind of row, its text, and the
  // source ids of a part's row.
  enum QueryColumn : ZelDataVector::Word { colInfoKind = 0x11070, colInfoText = 0x11081, colSourceId = 0x11011 };
  enum InfoKind : ZelDataVector::Word { ikSet = 1, ikLevel = 2, ikVersion = 3, ikPart = 4 };

  // The key is interned in the administration part's dictionary.
  ZelConfigPart(const char *key, Type type, std::unique_ptr<ZelConfigPartReader> reader);
  // Deletes the reader with the file's bytes, when the part still has them, then every
  // source of the part.
  ~ZelConfigPart() override;

  Type getType() const { return iv_type; }
  ZelConfigPartReader *getInpMsg() const { return iv_pInpMsg.get(); }
  // The part hands its reader on; it is no longer new.
  std::unique_ptr<ZelConfigPartReader> takeInpMsg() { return std::move(iv_pInpMsg); }
  bool isNew() const { return iv_pInpMsg != nullptr; }

  // Deletes every source of the part. With an applier, the engine structure is evaluated
  // after each source of a structure part.
  void cleanupConfigSources(ZelConfigApplier *applier);
  // A row with the part's key and one block per source.
  void query(ZelDataVector::OutMsg::Table &table) const;

 private:
  // The part's sources are reached through the list they share with this member, which
  // joins the part when the part is made and is never listed anywhere else.
  class Anchor : public ZelConfig::Source {
   public:
    explicit Anchor(ZelConfig::Part *part) : ZelConfig::Source(nullptr, part) {}
    Factory *getConfigSourceFactory() const override { return &cv_factory; }

   private:
    static inline Factory cv_factory;
  };

  ZelConfig::Source *firstConfigSource() const;
  ZelConfig::Source *nextConfigSource(const ZelConfig::Source *source) const;

  Type iv_type;
  std::unique_ptr<ZelConfigPartReader> iv_pInpMsg;
  Anchor iv_anchor{this};
};
