/*
 * Turns a diagnostics query into report text and sends it through the context's reply callback. A
 * query with a slash goes to the engine as a name; other text must be six hexadecimal numbers that
 * form a resource handle, which the context's finder maps to a model object. That object stays
 * referenced while its report is made and is released before the report is cut into pieces and
 * sent.
 */
#include "daemon/core/internal/DiagnosticsRequest.h"

#include <cctype>
#include <cstring>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/EngineDiagnostics.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

constexpr int HANDLE_NUMBERS = 6;

// Reads one hexadecimal number at `pos` (after blanks and an optional "0x") of at most 8
// digits.
std::optional<unsigned long> hexNumber(const std::string &text, size_t &pos) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  // At the end of the text compare() sees an empty rest and does not match, so `pos` may equal the
  // size here.
  if (text.compare(pos, 2, "0x") == 0 || text.compare(pos, 2, "0X") == 0) pos += 2;
  size_t start = pos;
  unsigned long value = 0;
  while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos]))) {
    // A ninth digit refuses the number, leading zeros included. Eight digits fit 32 bits, which
    // the narrowing in parseHandleText() relies on.
    if (pos - start == 8) return std::nullopt;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
    value = value * 16 + static_cast<unsigned long>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++pos;
  }
  // Blanks or a bare "0x" without digits are no number.
  if (pos == start) return std::nullopt;
  return value;
}

}  // namespace

// The text ends at the first zero byte or at `length`, whichever comes first, so the buffer needs
// no terminator.
std::string requestText(const void *text, int length) {
  if (!text || length <= 0) return {};
  const auto *bytes = static_cast<const char *>(text);
  const void *zero = std::memchr(bytes, '\0', static_cast<size_t>(length));
  size_t size = zero ? static_cast<size_t>(static_cast<const char *>(zero) - bytes) : static_cast<size_t>(length);
  return std::string(bytes, size);
}

std::optional<zv_resource_handle_t> parseHandleText(const std::string &text) {
  unsigned long numbers[HANDLE_NUMBERS];
  size_t pos = 0;
  for (unsigned long &number : numbers) {
    std::optional<unsigned long> value = hexNumber(text, pos);
    if (!value) return std::nullopt;
    number = *value;
  }
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  // Anything but blanks after the sixth number refuses the text. The first two fields hold 16
  // bits, so 10000 (hexadecimal) is refused here instead of being cut to 0.
  if (pos != text.size() || numbers[0] > 0xffff || numbers[1] > 0xffff) return std::nullopt;
  zv_resource_handle_t handle{};
  handle.header = static_cast<uint16_t>(numbers[0]);
  handle.class_id = static_cast<uint16_t>(numbers[1]);
  for (int i = 0; i < 4; ++i) handle.id[i] = static_cast<uint32_t>(numbers[2 + i]);
  return handle;
}

// `size` must be above 0, or the loop would not advance. Ten characters with size 4 give pieces of
// 4, 4 and 2; an empty report gives none.
std::vector<std::string> replyPieces(const std::string &report, size_t size) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < report.size(); at += size) pieces.push_back(report.substr(at, size));
  return pieces;
}

ResBase *findDiagnosedObject(TOLVA &tolva, const zv_resource_handle_t &handle) {
  // The reference is taken under the list's mutex, so the object cannot go before it is held.
  auto heldMatch = [&handle](ResBase *object) {
    // The hold is tried only on a matching handle; when it fails, the search goes on as if the
    // object were not there.
    return cu_rsrcs_are_same_1(object->getRsrcHndl(), &handle) == 1 && object->holdForWalk();
  };
  for (Lists list : {LISTMGDRSRC, LISTRG, LISTNODE, LISTEQU})
    if (ResBase *object = tolva.directory().findFirst(list, heldMatch)) return object;
  return nullptr;
}

// Gives back the reference that holdForWalk() took in findDiagnosedObject().
void releaseDiagnosedObject(ResBase *object) { object->decRef(false); }

std::string diagnosisOf(const std::string &query, const std::function<ResBase *(const zv_resource_handle_t &)> &find,
                        const std::function<void(ResBase *)> &release) {
  if (query.find('/') != std::string::npos) return engineDiagnostics().forName(query);
  std::optional<zv_resource_handle_t> handle = parseHandleText(query);
  if (!handle) traceError("diagnosisOf() not a resource handle: [%s]", query.c_str());
  // Text that is no handle and a handle without an object get the same reply; only the first is
  // traced.
  ResBase *object = handle && find ? find(*handle) : nullptr;
  if (object == nullptr) return "Resource handle not recognized\n";
  std::string report = engineDiagnostics().forObject(object);
  if (release) release(object);
  return report;
}

void answerDiagnostics(const DiagnosticsContext &context, const void *text, int length) {
  // Both refusals come before the query is read, so a refused request gets a single line and no
  // echo.
  if (!context.isMaster) {
    context.reply("Command can be run only on QEL master node\n");
    return;
  }
  if (!context.engineReady) {
    context.reply("Engine not ready\n");
    return;
  }
  std::string query = requestText(text, length);
  context.reply("Query resource [" + query + "]\n");
  const std::string report = diagnosisOf(query, context.findByHandle, context.releaseFound);
  for (const std::string &piece : replyPieces(report)) context.reply(piece);
}
