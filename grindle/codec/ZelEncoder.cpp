/*
 * Implements the C calls that encode program text into an engine file. An instruction stream owns
 * its output and one handle, and the handle's state carries the definitions, the current token and
 * the first failure from call to call. Definitions are read with zel_NextToken and
 * zel_encodeInstruction, then zel_encodeBufferIH encodes the program once with the same source.
 * Each call on a handle runs through onHandle, which turns exceptions into a failure result.
 */
#include "grindle/codec/ZelEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "grindle/codec/TvsCodec.h"
#include "grindle/codec/ZelError.h"
#include "grindle/codec/internal/TvsLexer.h"
#include "grindle/codec/internal/ZelStreamAppend.h"

using ZelGrindle::setLastError;
using ZelGrindle::TvsToken;


// Lives on the heap until the handle is deleted, because the handle and its token point into
// fileName and tokenText.
struct zel_encodingState {
  ZelGrindle::TvsSource source;
  std::string fileName;
  std::string tokenText;
  zel_token token{};
  std::string fault;  // the first failure on the handle; it then encodes nothing
  bool fSpent = false;
};

namespace {

// zel_NextToken passes the lexer's kind on without a table, so both enumerations must keep the
// same numbers.
constexpr bool sameKind(zel_tokenKind c, TvsToken::Kind lexer) { return static_cast<int>(c) == static_cast<int>(lexer); }
static_assert(sameKind(ZEL_TOKEN_END, TvsToken::tkEnd) && sameKind(ZEL_TOKEN_LINE_END, TvsToken::tkNewline) &&
                  sameKind(ZEL_TOKEN_NAME, TvsToken::tkName) && sameKind(ZEL_TOKEN_DIRECTIVE, TvsToken::tkDirective) &&
                  sameKind(ZEL_TOKEN_REFERENCE, TvsToken::tkReference) && sameKind(ZEL_TOKEN_NUMBER, TvsToken::tkNumber) &&
                  sameKind(ZEL_TOKEN_STRING, TvsToken::tkString) && sameKind(ZEL_TOKEN_STAMP, TvsToken::tkStamp) &&
                  sameKind(ZEL_TOKEN_PUNCT, TvsToken::tkPunct),
              "token kinds of the C calls are those of the lexer");

// Runs a call on a handle. A failure (an exception of the body) is kept by the handle, so
// that it refuses every later call with the same reason.
template <class Result, class Body>
Result onHandle(zel_encodingHandle *handle, Result failed, Body &&body) noexcept {
  if (!handle || !handle->pState) {
    setLastError("no encoding handle");
    return failed;
  }
  zel_encodingState &state = *handle->pState;
  // A fault goes first, so a handle whose encoding failed keeps reporting that reason and not that
  // it is spent.
  if (state.fault.empty() && state.fSpent) {
    setLastError("the handle has encoded its program already");
    return failed;
  }
  if (state.fault.empty()) {
    try {
      return body(state);
    } catch (const std::exception &error) {
      state.fault = error.what();
    } catch (...) {
      state.fault = "unknown failure";
    }
  }
  setLastError(state.fault);
  return failed;
}

std::string streamText(const zel_stream *stream, std::size_t from) {
  if (!stream || (!stream->pStart && stream->uSize)) throw std::invalid_argument("no text stream");
  // Without this test the length below would wrap around for a position past the end.
  if (from > stream->uSize) throw std::invalid_argument("the stream's position lies outside its data");
  return std::string(reinterpret_cast<const char *>(stream->pStart) + from, stream->uSize - from);
}

// A missing stream or current pointer counts as position 0, leaving it to streamText to reject a
// missing stream.
std::size_t position(const zel_stream *stream) {
  return stream && stream->pCurrent ? static_cast<std::size_t>(stream->pCurrent - stream->pStart) : 0;
}

void deleteHandle(zel_encodingHandle *handle) {
  if (!handle) return;
  delete handle->pState;
  delete handle;
}

}  // namespace

zel_instructionStream *zel_new_instruction_stream(const char *signature, zel_traceHandler *handler) {
  // calloc clears all fields and the deleter is the public delete call, so a failure halfway
  // through releases what has been built so far. The signature is optional, and the trace handler
  // is stored without being owned.
  auto stream = std::unique_ptr<zel_instructionStream, void (*)(zel_instructionStream *)>(
      static_cast<zel_instructionStream *>(std::calloc(1, sizeof(zel_instructionStream))), zel_deleteInstructionStream);
  if (!stream || (signature && !(stream->pszSignature = strdup(signature))) || !(stream->pOutput = zel_createStream(0))) {
    setLastError("out of memory");
    return nullptr;
  }
  stream->pTraceHandler = handler;
  return stream.release();
}

// Also deletes the handle, so handle and token pointers obtained from this stream end here.
void zel_deleteInstructionStream(zel_instructionStream *stream) {
  if (!stream) return;
  deleteHandle(stream->pHandle);
  zel_deleteStream(stream->pOutput);
  std::free(stream->pszSignature);
  std::free(stream);
}

zel_encodingHandle *zel_prepareEncoding(zel_instructionStream *stream, int version, const char *fileName) {
  return ZelGrindle::guardedCall<zel_encodingHandle *>(nullptr, [&]() -> zel_encodingHandle * {
    if (!stream) throw std::invalid_argument("zel_prepareEncoding: no instruction stream");
    if (version != ZEL_TVS_VERSION)
      throw std::invalid_argument("zel_prepareEncoding: text form version " + std::to_string(version) + " is unknown");
    // The stream has room for one handle, and a second would leave the first without an owner.
    if (stream->pHandle) throw std::invalid_argument("zel_prepareEncoding: the stream has a handle already");
    auto state = std::make_unique<zel_encodingState>();
    state->fileName = fileName ? fileName : "<stdin>";
    // The state is released only after this allocation has succeeded; if it throws, the unique_ptr
    // still frees the state.
    auto *handle = new zel_encodingHandle{stream, state->fileName.c_str(), nullptr, 0, state.get()};
    state.release();
    return stream->pHandle = handle;
  });
}

// Lexes one token from the stream's current position and moves the position behind it. The
// returned token and its text are overwritten by the next call on the handle.
const zel_token *zel_NextToken(zel_stream *text, zel_encodingHandle *handle) {
  return onHandle<const zel_token *>(handle, nullptr, [&](zel_encodingState &state) {
    const std::size_t from = position(text);
    const char *origin = handle->uFlags & ZEL_ENCODE_DEFINITIONS ? "-S" : state.fileName.c_str();
    ZelGrindle::TvsLexedToken lexed =
        ZelGrindle::lexFirstTvs(streamText(text, from), std::make_shared<const std::string>(origin));
    state.tokenText = std::move(lexed.token.text);
    // The lexer counts from the text it was given, so the start position is added to get an offset
    // in the whole stream.
    const std::size_t offset = from + lexed.begin;
    const auto *start = reinterpret_cast<const char *>(text->pStart);
    const std::string_view before(start, offset);
    const std::size_t lineStart = before.find_last_of('\n') + 1;  // 0 on the first line
    state.token = {lexed.token.kind, state.tokenText.c_str(), offset,
                   static_cast<unsigned>(std::count(before.begin(), before.end(), '\n') + 1),
                   static_cast<unsigned>(offset - lineStart + 1)};
    text->pCurrent = text->pStart + from + lexed.end;
    return handle->pToken = &state.token;
  });
}

int zel_encodeInstruction(zel_stream *text, zel_encodingHandle *handle, const zel_token *token) {
  return onHandle(handle, 0, [&](zel_encodingState &state) {
    if (!(handle->uFlags & ZEL_ENCODE_DEFINITIONS))
      throw std::invalid_argument("zel_encodeInstruction: only definitions are encoded apart from the program");
    if (!token) throw std::invalid_argument("zel_encodeInstruction: no token");
    // Starts at the token's offset, not at the current position, which zel_NextToken has already
    // moved past the name. All definitions up to the end are taken in one call, hence the move to
    // pEnd.
    state.source.addCommandLineDefinitions(streamText(text, token->uOffset));
    text->pCurrent = text->pEnd;
    return 1;
  });
}

int zel_encodeBufferIH(zel_encodingHandle *handle, const zel_stream *buffer) {
  return onHandle(handle, 0, [&](zel_encodingState &state) {
    // Set before encoding, so the source is used for one program only.
    state.fSpent = true;
    const char *signature = handle->pStream->pszSignature;
    // Reads the buffer from its start, whatever its current position. A null signature is passed
    // on as no value, which differs from an empty one.
    std::vector<unsigned char> engineFile =
        ZelGrindle::encodeTvs(state.source, streamText(buffer, 0), state.fileName,
                              signature ? std::optional<std::string>(signature) : std::nullopt);
    zel_stream &output = *handle->pStream->pOutput;
    // Cleared only once encoding has succeeded, so a faulty program leaves the earlier output in
    // place.
    ZelGrindle::clearStream(output);
    if (!ZelGrindle::appendToStream(output, engineFile.data(), engineFile.size())) throw std::bad_alloc();
    return 1;
  });
}
