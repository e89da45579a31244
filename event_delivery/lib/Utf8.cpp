/*
 * Converts event texts between the local code set, UTF-8 and the encoding of an older server.
 * mok_utf8_init must run first for a handle, as it makes the code sets that the conversions to the
 * server's encoding read from it. Before sending, prepare_to_send_utf8_msg goes through
 * mok_prepare_utf8_msg_l, which either converts the text for a Pre37Server or puts the mark byte
 * in front. The default code set and the process's local one are shared by all handles and set up
 * once.
 */
#include "event_delivery/lib/Utf8.h"

#include <cstring>
#include <mutex>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/MokHandle.h"

namespace {

constexpr const char *MODULE = "ed_agent_utf8";
std::once_flag gDefaultToUtf8, gProcessLocal;
ors_cs *gProcessLocalCs = nullptr;

ors_cs *osCodeSet() {
  char name[33];
  ors_os_cs_name(name, sizeof name);
  return ors_cs_new(name);
}

// A heap byte holding just the terminator, so that callers can free the result as they would a
// converted text.
char *emptyText() { return static_cast<char *>(doCalloc(1, 1)); }

// A null handle counts as a newer server, which leads to the marked UTF-8 form.
bool pre37(mok_handle *handle) { return handle && common_agent_match(handle, "Pre37Server", "YES"); }

}  // namespace

extern "C" {

// Gives 0 even when a code set could not be made; that is only traced. The server's code set is
// made only for a Pre37Server with a non-empty encoding setting.
int mok_utf8_init(mok_handle *handle) {
  if (!handle) return -1;
  ED_TRACE(ED_TR1, MODULE, "  storing adapter's local code set in mok_utf8_init");
  handle->local_cs = osCodeSet();
  if (!handle->local_cs) ED_TRACE(ED_ERR, MODULE, "   ERROR: could not allocate code sets in utf8_init ");
  const char *encoding = mok_agent_getenv_r(handle, "Pre37ServerEncoding");
  if (pre37(handle) && encoding && *encoding) handle->server_cs = ors_cs_new(encoding);
  // The default belongs to the whole process, so only the first handle changes it. If the new set
  // cannot be made, the previous default stays, and later handles do not try again.
  std::call_once(gDefaultToUtf8, [] {
    ors_cs *previous = ors_get_def_cs();
    ors_cs *utf8 = ors_cs_new("UTF8");
    if (!utf8) {
      ED_TRACE(ED_ERR, MODULE, "  ERROR: could not allocate code sets in utf8_init");
      return;
    }
    ors_set_def_cs(utf8);
    // Freed only after the replacement is in place, so the default never points to a freed set.
    ors_cs_free(previous);
  });
  return 0;
}

void mok_utf8_cleanup(mok_handle *handle) {
  if (!handle) return;
  ors_cs_free(handle->local_cs);
  ors_cs_free(handle->server_cs);
  handle->local_cs = handle->server_cs = nullptr;
}

// Safe to call from several threads at once. The set is shared, so callers must not free it.
ors_cs *mok_process_local_cs(void) {
  std::call_once(gProcessLocal, [] { gProcessLocalCs = osCodeSet(); });
  return gProcessLocalCs;
}

// A negative length means zero-terminated text. The count in converted is zeroed first, so null
// text reports 0 along with a new empty text.
char *mok_to_utf8_l(const char *text, long length, ors_cs *cs, long *converted) {
  if (converted) *converted = 0;
  if (!text) return emptyText();
  if (length < 0) length = static_cast<long>(strlen(text));
  // Reserves three bytes for each input byte and one for the terminator: 4 bytes of text get a
  // buffer of 13.
  auto *out = static_cast<char *>(doMalloc(3 * length + 1));
  if (length && EdDiag_trace_this_level(ED_TR2, MODULE)) {
    char *dump = hexDump_str(text, length, 20);
    ED_TRACE(ED_TR2, MODULE, "Before  +5bytes:\n%s", dump);
    doFree(dump);
  }
  long n = length ? ors_to_utf8(cs, text, length, out, 3 * length + 1) : 0;
  out[n] = 0;
  ED_TRACE(ED_TR2, MODULE, "ors_to_utf8 len[%ld] 8len[%d]", length, static_cast<int>(n));
  if (EdDiag_trace_this_level(ED_TR2, MODULE) && n) {
    char *dump = hexDump_str(out, n, 20);
    ED_TRACE(ED_TR2, MODULE, "After  +5bytes:\n%s", dump);
    doFree(dump);
  }
  if (converted) *converted = n;
  return out;
}

char *mok_to_utf8(const char *text, ors_cs *cs) { return mok_to_utf8_l(text, text ? -1 : 0, cs, nullptr); }

char *mok_to_server_encoding_l(mok_handle *handle, const char *text, long length) {
  if (!text || !handle) return emptyText();
  if (length < 0) length = static_cast<long>(strlen(text));
  auto *out = static_cast<char *>(doMalloc(2 * length + 1));
  long n;
  // The server's own code set wins; without one, the text is converted to the local code set of
  // the handle.
  if (handle->server_cs) {
    ED_TRACE(ED_TR1, MODULE, "converting to mok server's encoding");
    // The converter is told of 2 * length bytes, one fewer than allocated, which keeps room for
    // the terminator: 5 bytes of text get 11, of which 10 may be filled.
    n = ors_from_utf8(handle->server_cs, text, length, out, 2 * length);
    ED_TRACE(ED_TR1, MODULE, "mok server's encoding len %d", static_cast<int>(n));
  } else {
    ED_TRACE(ED_TR1, MODULE, "converting to mok adapter's local encoding");
    n = ors_from_utf8(handle->local_cs, text, length, out, 2 * length);
    ED_TRACE(ED_TR1, MODULE, "mok adapter's local encoding len %d", static_cast<int>(n));
  }
  out[n] = 0;
  return out;
}

char *mok_to_server_encoding(mok_handle *handle, const char *text) {
  return mok_to_server_encoding_l(handle, text, text ? -1 : 0);
}

// Null means that no new text was made, because the text is null or already starts with the mark.
// Otherwise "AB" becomes four bytes: the mark, A, B and the terminator. Empty text gets the mark
// alone.
char *mok_prepend_utf8byte_tomsg_l(const char *text, long length) {
  if (!text) return nullptr;
  if (length < 0) length = static_cast<long>(strlen(text));
  if (length && text[0] == UTF8_MARK) return nullptr;
  ED_TRACE(ED_TR2, MODULE, " prepending magic utf8 byte");
  auto *out = static_cast<char *>(doMalloc(length + 2));
  out[0] = UTF8_MARK;
  memcpy(out + 1, text, length);
  out[length + 1] = 0;
  return out;
}

// The result may be the caller's own text, when it was already marked, or a new one. Compare the
// pointers before freeing it.
const char *mok_prepend_utf8_byte_to_msg_l(const char *text, long length) {
  if (!text) return emptyText();
  char *marked = mok_prepend_utf8byte_tomsg_l(text, length);
  return marked ? marked : text;
}

const char *mok_prepend_utf8_byte_to_msg(const char *text) { return mok_prepend_utf8_byte_to_msg_l(text, -1); }

// For a Pre37Server the result is a new text even when the input is null. On the other path null
// means the text can be sent as it is.
char *mok_prepare_utf8_msg_l(mok_handle *handle, const char *text, long length) {
  if (pre37(handle)) {
    ED_TRACE(ED_TR1, MODULE, "mok_to_server_encoding_l for Pre37Server");
    return mok_to_server_encoding_l(handle, text, length);
  }
  ED_TRACE(ED_TR2, MODULE, "mok_prepend_utf8byte_tomsg_l 37Server");
  return mok_prepend_utf8byte_tomsg_l(text, length);
}

char *mok_prep_utf8_msg_l(mok_handle *handle, const char *text, long length) {
  return mok_prepare_utf8_msg_l(handle, text, length);
}

char *mok_prep_utf8_msg(mok_handle *handle, const char *text) { return mok_prepare_utf8_msg_l(handle, text, -1); }

const char *prepare_to_send_utf8_msg(const char *text, long *length, int *allocated, mok_handle *handle) {
  ED_TRACE(ED_TR2, MODULE, "preparing UTF8-nonUTF8 transmisson");
  *allocated = 0;
  char *prepared = mok_prepare_utf8_msg_l(handle, text, *length);
  // Text that needs no change is handed back with allocated at 0 and the length untouched. With
  // allocated at 1 the caller must free the result.
  if (!prepared) return text;
  *allocated = 1;
  *length = static_cast<long>(strlen(prepared));
  return prepared;
}

}  // extern "C"
