/*
 * Shares one counted handle among equal texts of a dictionary: each non-null ZelImmStr owns one
 * use, and the last use given back destroys the handle. Text comes in through acquireHandle, which
 * returns a use already taken, so callers store the handle without counting again. The static
 * functions test for null before calling the handle's members, which is how the null string works
 * without a handle.
 */
#include "engine/foundation/ZelImmStr.h"

#include <cstring>
#include <iostream>

const IString ZelImmStr::cv_strNull;

namespace {

void writeUsesLeft([[maybe_unused]] unsigned entriesInUse) {
#ifndef NDEBUG
  std::cerr << "ZelImmStr::Dictionary destroyed with " << entriesInUse << " entries still in use\n";
#endif
}

ZelImmStr::Dictionary::UsesLeftDiagnostic usesLeftDiagnostic = writeUsesLeft;

}  // namespace

ZelImmStr::ZelImmStr(const char *text, Dictionary &dictionary)
    : iv_pHandle(dictionary.acquireHandle(text)) {}

void ZelImmStr::setHandle(Handle *handle) {
  if (handle == iv_pHandle) return;
  incUsage(handle);
  Handle *old = iv_pHandle;
  iv_pHandle = handle;
  decUsage(old);
}

// The old handle is given back last: setting the held text takes its usage from 1 to 2 and back to
// 1 instead of destroying it, and a text that points into the old handle stays readable while it
// is interned.
void ZelImmStr::setText(const char *text, Dictionary &dictionary) {
  Handle *handle = dictionary.acquireHandle(text);
  Handle *old = iv_pHandle;
  iv_pHandle = handle;
  decUsage(old);
}

void ZelImmStr::incUsage(Handle *handle) {
  if (handle != nullptr) handle->incUsage();
}

void ZelImmStr::decUsage(Handle *handle) {
  if (handle != nullptr) handle->decUsage();
}

std::uint32_t ZelImmStr::getUsage(const Handle *handle) { return handle ? handle->getUsage() : 0; }

void ZelImmStr::setUsage(Handle *handle, std::uint32_t usage) {
  if (handle != nullptr) handle->setUsage(usage);
}

const IString &ZelImmStr::getText(const Handle *handle) {
  return handle != nullptr ? handle->getText() : cv_strNull;
}

std::uint32_t ZelImmStr::getTextLength(const Handle *handle) {
  return handle != nullptr ? handle->getTextLength() : 0;
}

ZelImmStr::Dictionary *ZelImmStr::getDictionary(const Handle *handle) {
  return handle != nullptr ? handle->getDictionary() : nullptr;
}

ZelImmStr::TextKey ZelImmStr::TextKey::of(const char *text) {
  return {text, static_cast<std::uint32_t>(std::strlen(text))};
}

ZelImmStr::String::String(const char *text)
    : iv_strText(text), iv_uTextLength(static_cast<std::uint32_t>(iv_strText.length())) {}

// The caller must hold a use, since from 0 the unsigned count would wrap. The handle is gone after
// destroyHandle, so nothing may follow that call.
void ZelImmStr::Handle::decUsage() {
  if (--iv_uUsage == 0) getDictionary()->destroyHandle(this);
}

ZelImmStr::Dictionary::Dictionary(Dictionary **backSlot, bool trackUsage)
    : iv_ppDictionary(backSlot), iv_fTrackUsage(trackUsage) {
  if (iv_ppDictionary != nullptr) *iv_ppDictionary = this;
}

ZelImmStr::Dictionary::~Dictionary() {
  if (iv_ppDictionary != nullptr) *iv_ppDictionary = nullptr;
}

ZelImmStr::Handle *ZelImmStr::Dictionary::acquireHandle(const char *text) {
  if (text == nullptr) return nullptr;
  if (Handle *found = locateHandle(text)) {
    found->incUsage();
    return found;
  }
  return acquireHandle(String(text));
}

// One diagnostic serves all dictionaries; null restores the default.
void ZelImmStr::Dictionary::setUsesLeftDiagnostic(UsesLeftDiagnostic diagnostic) {
  usesLeftDiagnostic = diagnostic != nullptr ? diagnostic : writeUsesLeft;
}

void ZelImmStr::Dictionary::reportUsesLeft(unsigned entriesInUse) { usesLeftDiagnostic(entriesInUse); }
