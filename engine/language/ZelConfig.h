#pragma once

// Configuration objects and sources. Every object the policy program defines belongs to one
// configuration source, a named bundle; a source may belong to one configuration part. An
// update names a source and a mode; at the end of a complete update every object of the
// source that the update neither made nor touched is deleted, which gives the policy
// program replace semantics per source.
#include "engine/foundation/IString.h"
#include "engine/foundation/ZelImmStr.h"
#include "engine/foundation/ZelListFor.h"
#include "engine/language/OutMsg.h"

class ZelConfig {
 public:
  enum UpdateMode { NoUpdate = 0, PartialUpdate = 1, CompleteUpdate = 2 };

  class Object;
  class Source;
  class Part;

  // Column ids of the source and object query tables.
  enum QueryColumn : ZelDataVector::Word {
    colSourceId = 0x11011,
    colPartId = 0x11021,
    colUpdateMode = 0x11030,
    colObjectId = 0x11041,
    colNatureId = 0x11051,
    colUpdated = 0x11060
  };
};

class ZelConfig::Object : public ZelListFor<ZelConfig::Source, ZelConfig::Object>::Element {
 public:
  class Factory;

  // Joins the source when one is given.
  explicit Object(Source *source = nullptr);
  ~Object() override;

  virtual void getConfigObjectId(IString &id) const = 0;
  virtual Factory *getConfigObjectFactory() const = 0;
  // Puts the object back to its defaults, so that a new definition applies over them.
  virtual void setDefaultConfigState() = 0;

  Source *getConfigSource() const { return iv_pConfigSource; }
  // The id of the object's factory, which serves as its nature.
  const ZelImmStr &getNatureId() const;
  // Leaves the present source for another one (or none).
  void setConfigSource(Source *source);
  // The object is defined again by an update of `source`: it moves to that source, or within
  // its own source to the updated objects, and is reset to its defaults.
  void performConfigUpdate(Source *source);

 private:
  friend class ZelConfig::Source;
  Source *iv_pConfigSource = nullptr;
};

class ZelConfig::Object::Factory {
 public:
  // Interns the id and points the registry slot at the factory while it lives.
  Factory(const char *id, ZelImmStr::Dictionary &dictionary, Factory **slot);
  Factory(const Factory &) = delete;
  Factory &operator=(const Factory &) = delete;
  virtual ~Factory();
  virtual void deleteConfigObject(Object *object) = 0;
  const ZelImmStr &getId() const { return iv_strId; }

 private:
  ZelImmStr iv_strId;
  Factory **iv_pFactory;
};

class ZelConfig::Source : public ZelListFor<ZelConfig::Part, ZelConfig::Source>::Element {
 public:
  using ObjectList = ZelListFor<ZelConfig::Source, ZelConfig::Object>;

  class Factory {
   public:
    virtual ~Factory() = default;
    virtual void deleteConfigSource(Source *) {}
  };

  Source(ZelImmStr::Handle *id, Part *part);
  // Leaves its part and deletes every object of both lists through the object's factory.
  ~Source() override;
  virtual Factory *getConfigSourceFactory() const = 0;

  // Into the updated objects during a complete update, else the current ones.
  void add(Object *object);
  void add(Object *object, bool updated);
  bool remove(Object *object);
  void prepareUpdate(UpdateMode mode, bool keepPart);
  void completeUpdate();
  void performConfigUpdate(Object *object) { add(object); }
  bool wasUpdated(const Object *object) const { return iv_pCollOfUpdatedObjects->contains(object); }
  void deleteCurrentObjects() { deleteObjects(*iv_pCollOfCurrentObjects); }
  void deleteObjects(ObjectList &objects);

  // A row of the source query table; with the objects, one block per object.
  void query(ZelDataVector::OutMsg::Table &table) const;
  void queryObjects(ZelDataVector::OutMsg::Table &table) const;

  const ZelImmStr &getId() const { return iv_strId; }
  Part *getConfigPart() const { return iv_pConfigPart; }
  UpdateMode getUpdateMode() const { return iv_updateMode; }
  // Leaves the present part and joins another one (or none).
  void setConfigPart(Part *part);

 private:
  ZelImmStr iv_strId;
  UpdateMode iv_updateMode = NoUpdate;
  Part *iv_pConfigPart = nullptr;
  int iv_nCollToggle = 0;
  ObjectList *iv_pCollOfCurrentObjects;
  ObjectList *iv_pCollOfUpdatedObjects;
  ObjectList iv_arrCollOfObjects[2];
};

// What a source needs of a configuration part: its id and the list of its sources. The
// configuration manager marks the part it is applying, which sources completed meanwhile
// join.
class ZelConfig::Part {
 public:
  explicit Part(const ZelImmStr &id) : iv_strId(id) {}
  Part(const Part &) = delete;
  Part &operator=(const Part &) = delete;
  // The sources leave the part.
  virtual ~Part();

  const ZelImmStr &getId() const { return iv_strId; }
  void addConfigSource(Source *source) { source->setConfigPart(this); }
  void removeConfigSource(Source *source) {
    if (source->getConfigPart() == this) source->setConfigPart(nullptr);
  }
  bool holds(const Source *source) const { return iv_collOfSources.contains(source); }

  static Part *getPartBeingApplied() { return cv_pPartBeingApplied; }
  static void setPartBeingApplied(Part *part) { cv_pPartBeingApplied = part; }

 private:
  friend class ZelConfig::Source;
  ZelImmStr iv_strId;
  ZelListFor<ZelConfig::Part, ZelConfig::Source> iv_collOfSources;
  static inline Part *cv_pPartBeingApplied = nullptr;
};
