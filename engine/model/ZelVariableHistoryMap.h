#pragma once
// A variable history map turns a variable's new number into the history message of the
// change. Its id is the name of the variable it serves; a message holding "%TEXT%" gets
// the variable's text put in its place.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPart.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/language/OutMsg.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelVariable.h"

class ZelVariable::HistoryMap : public ZelGlobClassPool<ZelPart::Structure, HistoryMap, 64>::Element,
                                public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  class MapElem : public ZelGlobClassPool<ZelPart::Structure, MapElem, 128>::Element {
   public:
    MapElem(std::uint32_t number, ZelImmStr::Handle *message) : iv_uNumber(number) { setMessage(message); }
    void setMessage(ZelImmStr::Handle *message);
    std::uint32_t getNumber() const { return iv_uNumber; }
    ZelImmStr::Handle *getMessage() const { return iv_strMessage.getHandle(); }
    bool insertsText() const { return iv_fInsertText; }

   private:
    std::uint32_t iv_uNumber;
    ZelImmStr iv_strMessage;
    bool iv_fInsertText = false;
  };
  struct MapKeyOps {
    using Elem = MapElem *;
    using Key = std::uint32_t;
    static Key getKey(const Elem &elem) { return elem->getNumber(); }
    static int compare(const Key &key, const Elem &elem) {
      const Key other = getKey(elem);
      return key < other ? -1 : (other < key ? 1 : 0);
    }
  };

  static constexpr const char *cv_szInsertTextMarker = "%TEXT%";
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  // Joins the source under update.
  explicit HistoryMap(ZelImmStr::Handle *id);
  ~HistoryMap() override;

  const ZelImmStr &getId() const { return iv_strId; }
  bool isEmpty() const { return iv_map.isEmpty(); }

  void addMessage(std::uint32_t number, ZelImmStr::Handle *message);
  void addMessage(std::uint32_t number, const char *message);
  bool removeMessage(std::uint32_t number);
  // The message for the number and whether it holds the marker; null (and false) when none.
  ZelImmStr::Handle *locateMessage(std::uint32_t number, bool *insertText) const;
  void cleanupMap();
  void query(ZelDataVector::OutMsg::Table &table) const;

  void getConfigObjectId(IString &id) const override { id = iv_strId.getText(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override;
  void setDefaultConfigState() override { cleanupMap(); }

 private:
  ZelImmStr iv_strId;
  ZelGlobPoolPtrKeySet<MapKeyOps, ZelPart::Structure, 8, 4, 64, 8> iv_map;
};

class ZelVariable::HistoryMap::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("VariableHistoryMap", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<HistoryMap *>(object); }
};
