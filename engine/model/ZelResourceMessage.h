#pragma once
// A message definition of the structure: an id, a text and the message classes under which
// agents subscribe to it on a resource. A resource sends it to every agent proxy subscribed
// on that resource for one of its classes, once per subscribing user.
#include <cstdint>
#include <set>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelImmStr.h"
#include "engine/language/OutMsg.h"
#include "engine/language/ZelConfigFor.h"

class ZelResourceMessage : public ZelGlobClassPool<ZelPart::Structure, ZelResourceMessage, 128>::Element,
                           public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  // Joins the structure's update source; the structure registers it.
  ZelResourceMessage(ZelImmStr::Handle *id, ZelImmStr::Handle *text);
  // Releases its classes and leaves the structure.
  ~ZelResourceMessage() override;

  void getConfigObjectId(IString &id) const override { id = iv_strId.getText(); }
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  // An update defines the classes again.
  void setDefaultConfigState() override { cleanupClasses(); }

  // The text is interned; a handle gets one more use; addClassId consumes the use it is given.
  void addClass(const char *classId);
  void addClass(ZelImmStr::Handle *classId);
  void addClassId(ZelImmStr::Handle *acquired);
  bool hasClass(ZelImmStr::Handle *classId) const { return iv_collOfClasses.count(classId) != 0; }
  // Looks the text up without interning it.
  bool hasClass(const char *classId) const;
  void cleanupClasses();
  unsigned getNumberOfClasses() const { return static_cast<unsigned>(iv_collOfClasses.size()); }

  const ZelImmStr &getId() const { return iv_strId; }
  const ZelImmStr &getText() const { return iv_strText; }
  // A row of the global message table: 0xA021, 0xA031, 0x11011 and per class a block with
  // 0xA051 (ZelResourceQueries.cpp).
  void query(ZelDataVector::OutMsg::Table &table) const;

 private:
  ZelImmStr iv_strId;
  ZelImmStr iv_strText;
  // Ordered by address; each holds one use.
  std::set<ZelImmStr::Handle *> iv_collOfClasses;
};

class ZelResourceMessage::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("Message", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<ZelResourceMessage *>(object); }
};
