#pragma once
// Variables: a name, a 32-bit number and an optional text on a resource. Names are handles
// of the structure's dictionary; a reference text "name@resource" names the variable of a
// particular resource. A change produces a descriptor that dependents are told about.
#include <cstdint>

#include "engine/foundation/ZelDependentOn.h"
#include "engine/foundation/ZelImmStr.h"

class ZelResource;

class ZelVariable {
 public:
  struct ChangeDescriptor;
  class Dependent;
  class HistoryMap;

  ZelVariable(ZelImmStr::Handle *id, std::uint32_t number, ZelImmStr::Handle *text)
      : iv_strId(id), iv_uNumber(number), iv_strText(text) {}
  ZelVariable(ZelImmStr::Handle *id, std::uint32_t number, const char *text);
  ZelVariable(const ZelVariable &other) = default;
  ZelVariable &operator=(const ZelVariable &other) = default;

  ZelImmStr::Handle *getHandle() const { return iv_strId.getHandle(); }
  void setHandle(ZelImmStr::Handle *id) { iv_strId.setHandle(id); }
  const ZelImmStr &getId() const { return iv_strId; }
  std::uint32_t getNumber() const { return iv_uNumber; }
  void setNumber(std::uint32_t number) { iv_uNumber = number; }
  bool hasText() const { return !iv_strText.isNull(); }
  const ZelImmStr &getText() const { return iv_strText; }
  void setText(ZelImmStr::Handle *text) { iv_strText.setHandle(text); }
  void setText(const char *text);

  // Name handles of the structure's dictionary. locateHandle creates nothing; each acquire
  // gives the caller one use, which it gives back with releaseHandle.
  static ZelImmStr::Handle *locateHandle(const char *name);
  static ZelImmStr::Handle *acquireHandle(const char *name);
  static ZelImmStr::Handle *acquireHandle(ZelImmStr::Handle *name);
  static void releaseHandle(ZelImmStr::Handle *name) { ZelImmStr::releaseHandle(name); }
  static void incUsage(ZelImmStr::Handle *name) { ZelImmStr::incUsage(name); }
  static void decUsage(ZelImmStr::Handle *name) { ZelImmStr::decUsage(name); }
  static const IString &getIdText(ZelImmStr::Handle *name) { return ZelImmStr::getText(name); }
  // Resolves "name" or "name@resource": the name handle (one use for the caller); the
  // resource when it exists; else, with a resource part, its name in `missingId` (one use).
  static ZelImmStr::Handle *acquireHandle(const char *reference, ZelResource **resource,
                                          ZelImmStr::Handle **missingId);

 private:
  ZelImmStr iv_strId;
  std::uint32_t iv_uNumber;
  ZelImmStr iv_strText;
};

// The variable that changed and its resource (none: the change concerns all resources).
struct ZelVariable::ChangeDescriptor {
  ZelImmStr::Handle *iv_hVariable;
  ZelResource *iv_pResource;
};

// What is told of the changes of variables and of the life of the resources it reads.
class ZelVariable::Dependent : public ZelDependentOn<ZelResource> {
 public:
  virtual void variableChanged(ChangeDescriptor *descriptor) = 0;

 protected:
  ~Dependent() = default;
};
