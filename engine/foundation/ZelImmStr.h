#pragma once
// Interned immutable strings. Each distinct text exists once per dictionary as a Handle
// with a usage count; a ZelImmStr is one counted use of a handle (null is the null
// string). Equality is handle identity, and collections keyed by names order them by
// handle address, not alphabetically. Each memory part has its own dictionary, so a text
// lives as long as the part whose objects refer to it.
#include <cstdint>

#include "engine/foundation/IString.h"

class ZelImmStr {
 public:
  class String;
  class Handle;
  class Dictionary;
  struct TextKey;

  // The text of the null string: empty.
  static const IString cv_strNull;

  ZelImmStr() = default;
  explicit ZelImmStr(Handle *handle) : iv_pHandle(handle) { incUsage(handle); }
  ZelImmStr(const ZelImmStr &other) : ZelImmStr(other.iv_pHandle) {}
  // Interns the text in the dictionary (a null text gives the null string).
  ZelImmStr(const char *text, Dictionary &dictionary);
  ~ZelImmStr() { decUsage(iv_pHandle); }

  ZelImmStr &operator=(const ZelImmStr &other) {
    setHandle(other.iv_pHandle);
    return *this;
  }
  // Takes a use of the new handle and gives the old one back; nothing when they are equal.
  void setHandle(Handle *handle);
  void setToNull() { setHandle(nullptr); }
  // Interns the text first, so setting the text already held keeps the handle.
  void setText(const char *text, Dictionary &dictionary);

  Handle *getHandle() const { return iv_pHandle; }
  bool isNull() const { return iv_pHandle == nullptr; }
  const IString &getText() const { return getText(iv_pHandle); }
  std::uint32_t getTextLength() const { return getTextLength(iv_pHandle); }

  bool operator==(const ZelImmStr &other) const { return iv_pHandle == other.iv_pHandle; }
  bool operator!=(const ZelImmStr &other) const { return iv_pHandle != other.iv_pHandle; }

  // Operations on bare handles; each does nothing, or gives 0, the empty text or null, for
  // the null handle. decUsage and releaseHandle give one use back and destroy the handle
  // with its last use.
  static void incUsage(Handle *handle);
  static void decUsage(Handle *handle);
  static void releaseHandle(Handle *handle) { decUsage(handle); }
  static std::uint32_t getUsage(const Handle *handle);
  static void setUsage(Handle *handle, std::uint32_t usage);
  static const IString &getText(const Handle *handle);
  static std::uint32_t getTextLength(const Handle *handle);
  static Dictionary *getDictionary(const Handle *handle);

 private:
  Handle *iv_pHandle = nullptr;
};

// A text with its length, the way dictionaries look texts up.
struct ZelImmStr::TextKey {
  const char *text;
  std::uint32_t length;

  static TextKey of(const char *text);
};

class ZelImmStr::String {
 public:
  explicit String(const char *text);
  String(const String &other) = default;

  const IString &getText() const { return iv_strText; }
  std::uint32_t getTextLength() const { return iv_uTextLength; }
  TextKey key() const { return {iv_strText, iv_uTextLength}; }

 private:
  IString iv_strText;
  std::uint32_t iv_uTextLength;
};

class ZelImmStr::Handle : public ZelImmStr::String {
 public:
  explicit Handle(const String &text) : String(text) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;

  // The dictionary that owns the handle.
  virtual Dictionary *getDictionary() const = 0;

  std::uint32_t getUsage() const { return iv_uUsage; }
  void setUsage(std::uint32_t usage) { iv_uUsage = usage; }
  void incUsage() { ++iv_uUsage; }
  // At 0 uses the owning dictionary destroys the handle.
  void decUsage();

 protected:
  ~Handle() = default;

 private:
  std::uint32_t iv_uUsage = 1;
};

class ZelImmStr::Dictionary {
 public:
  // `backSlot`, when given, is pointed at this dictionary while it lives.
  Dictionary(Dictionary **backSlot, bool trackUsage);
  Dictionary(const Dictionary &) = delete;
  Dictionary &operator=(const Dictionary &) = delete;
  virtual ~Dictionary();

  // The handle of the text with one more use for the caller, created with usage 1 when
  // the text is new.
  virtual Handle *acquireHandle(const String &text) = 0;
  // The handle of an interned text, or null; no use is taken and nothing is created.
  virtual Handle *locateHandle(const char *text) = 0;
  virtual Handle *locateHandle(const String &text) = 0;
  // Removes and deletes the handle's entry.
  virtual void destroyHandle(Handle *handle) = 0;

  // As acquireHandle (String); null gives null.
  Handle *acquireHandle(const char *text);

  // Whether holders of bare handles must count their uses too (the dictionary's entries
  // themselves always count the uses of ZelImmStr).
  bool isTrackingUsage() const { return iv_fTrackUsage; }
  void enableUsageTracking(bool track = true) { iv_fTrackUsage = track; }

  // Receives the number of entries that still had uses when a dictionary was destroyed.
  // The default writes a diagnostic to the standard error stream in debug builds only.
  using UsesLeftDiagnostic = void (*)(unsigned entriesInUse);
  static void setUsesLeftDiagnostic(UsesLeftDiagnostic diagnostic);

 protected:
  static void reportUsesLeft(unsigned entriesInUse);

 private:
  Dictionary **iv_ppDictionary;
  bool iv_fTrackUsage;
};
