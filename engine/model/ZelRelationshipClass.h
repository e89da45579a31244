#pragma once
// A relationship class names relationships (an id with a direction, optionally with the
// relationships below it in the relationship name space) that together must never form a
// cycle. Whenever a backward link is made the structure's loop check becomes due; the
// evaluation loop then runs every class's check, which deletes each forward link that
// closes a cycle and reports it on the current context.
#include <cstdint>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelPoolKeySet.h"
#include "engine/foundation/ZelSetKeyOps.h"
#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelRelationship.h"

class ZelRelationship::Class : public ZelGlobClassPool<ZelPart::Structure, ZelRelationship::Class, 16>::Element,
                               public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  struct MapElem : ZelGlobClassPool<ZelPart::Structure, MapElem, 64>::Element {
    ZelImmStr::Handle *hRelationshipId;
    DIRECTION nDir;
    std::uint32_t fIncludingSubRels;
  };
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  explicit Class(ZelImmStr::Handle *id);
  ~Class() override;

  const ZelImmStr &getId() const { return iv_strId; }
  void getConfigObjectId(IString &id) const override { id = iv_strId.getText(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override { cleanupMap(); }

  // An entry already there only takes the new including flag.
  void addRelationship(ZelImmStr::Handle *relationship, DIRECTION direction, int fIncludingSubRels);
  void addRelationship(const char *relationship, DIRECTION direction, int fIncludingSubRels);
  int removeRelationship(ZelImmStr::Handle *relationship, DIRECTION direction);
  int removeRelationship(const char *relationship, DIRECTION direction);
  void cleanupMap();
  bool isEmpty() const { return iv_map.isEmpty(); }

  // A row: 0x3081 class id, 0x11011 its source; per entry a block with 0x3011 relationship
  // id and 0x3020 the direction.
  void query(ZelDataVector::OutMsg::Table &table) const;
  void checkForRelationshipLoops();
  // Visits a resource; 0 when it is on the current search path.
  int checkResourceForRelationshipLoops(ZelResource *resource);
  // Follows one link of the resource being visited.
  void checkResourceForRelationshipLoops(Link *link);

 private:
  struct MapKeyOps {
    using Elem = MapElem *;
    struct Key {
      ZelImmStr::Handle *hRelationshipId;
      DIRECTION nDir;
    };
    static Key getKey(const Elem &elem) { return Key{elem->hRelationshipId, elem->nDir}; }
    // By handle address, then by direction.
    static int compare(const Key &key, const Elem &elem) {
      const int byHandle = ZelIdKeyOps<MapElem>::compareKeys(key.hRelationshipId, elem->hRelationshipId);
      return byHandle != 0 ? byHandle : static_cast<int>(key.nDir) - static_cast<int>(elem->nDir);
    }
  };
  struct CheckContext;
  using Map = ZelGlobPoolPtrKeySet<MapKeyOps, ZelPart::Structure, 64, 16, 16, 4>;
  MapElem *locate(ZelImmStr::Handle *relationship, DIRECTION direction) const;
  void reportAndDelete(CheckContext &context);

  ZelImmStr iv_strId;
  Map iv_map;
  CheckContext *iv_pCheckForRelationshipsLoopContext = nullptr;
};

class ZelRelationship::Class::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("RelationshipClass", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Class *>(object); }
};
