#pragma once
// The engine-file library's encoder calls: a program in the text form becomes its engine
// file. In call order:
//   1. zel_new_instruction_stream: the stream the engine file is made in;
//   2. zel_prepareEncoding: the stream's encoding handle;
//   3. for each set of definitions to apply ahead of the program: a stream over its text,
//      zel_NextToken for its first token, and zel_encodeInstruction with
//      ZEL_ENCODE_DEFINITIONS set in the handle's flags;
//   4. zel_encodeBufferIH with the program text: the engine file is then the data of the
//      stream's pOutput;
//   5. zel_deleteInstructionStream frees the stream with its handle.
// Every call that fails leaves its reason (file, line and column for faults of the text) in
// zel_lastError. A handle on which a call failed encodes nothing, so that a fault in the
// definitions fails the encoding even when the caller does not look at every result.
#include <cstddef>

#include "grindle/stream/ZelStream.h"

// The one version of the text form.
inline constexpr int ZEL_TVS_VERSION = 1;

// Handle flag: zel_encodeInstruction reads definitions "NAME=tokens", separated by ";" or
// line ends, that the program's references ("$NAME") then stand for; they win over the
// program's own ".define" of the same name.
inline constexpr unsigned ZEL_ENCODE_DEFINITIONS = 0x20;

// Kinds of tokens of the text form.
enum zel_tokenKind {
  ZEL_TOKEN_END,        // end of the text
  ZEL_TOKEN_LINE_END,   // end of a statement: a line end or ";"
  ZEL_TOKEN_NAME,
  ZEL_TOKEN_DIRECTIVE,  // "." and a name
  ZEL_TOKEN_REFERENCE,  // "$" and a name
  ZEL_TOKEN_NUMBER,
  ZEL_TOKEN_STRING,
  ZEL_TOKEN_STAMP,      // "@" and a date with an optional time
  ZEL_TOKEN_PUNCT       // one of = , ( ) [ ] :
};

struct zel_token {
  int iKind;             // a zel_tokenKind
  const char *pszText;   // names without "." or "$", string contents with escapes decoded,
                         // punctuation, the spelling of numbers and stamps
  std::size_t uOffset;   // where the token starts, from the start of its stream
  unsigned uLine;        // from 1, in the stream
  unsigned uColumn;      // from 1
};

struct zel_encodingHandle;

struct zel_instructionStream {
  char *pszSignature;               // replaces the program's ".signature"; null keeps it
  zel_traceHandler *pTraceHandler;  // the caller's, not owned
  zel_stream *pOutput;              // the engine file once encoded; empty before
  zel_encodingHandle *pHandle;      // made by zel_prepareEncoding, freed with the stream
};

struct zel_encodingState;

struct zel_encodingHandle {
  zel_instructionStream *pStream;
  const char *pszFileName;     // names the program in faults and anchors its includes
  const zel_token *pToken;     // the current token: the last one zel_NextToken read
  unsigned uFlags;             // ZEL_ENCODE_DEFINITIONS while definitions are encoded
  zel_encodingState *pState;   // the library's own
};

extern "C" {

// A stream to encode one program into; `signature` (copied) replaces the program's own,
// null keeps it. Null when memory is exhausted.
zel_instructionStream *zel_new_instruction_stream(const char *signature, zel_traceHandler *handler);
void zel_deleteInstructionStream(zel_instructionStream *stream);

// The encoding handle of the stream for a program of text form `version` (ZEL_TVS_VERSION)
// named `fileName` ("<stdin>" for null). Null for a bad argument or a stream that has a
// handle already.
zel_encodingHandle *zel_prepareEncoding(zel_instructionStream *stream, int version, const char *fileName);

// Reads the token at the text stream's position and moves the position past it; the token
// becomes the handle's current one (valid until the next call). Null when the text holds no
// valid token there.
const zel_token *zel_NextToken(zel_stream *text, zel_encodingHandle *handle);

// Encodes the statement that starts at `token` (read from `text`) up to the end of the text,
// ahead of the program. The handle's ZEL_ENCODE_DEFINITIONS flag must be set: definitions
// are the only statements encoded apart from the program. Non-zero on success.
int zel_encodeInstruction(zel_stream *text, zel_encodingHandle *handle, const zel_token *token);

// Encodes the program text `buffer` (from its start to its end) with the definitions given
// before into the stream's output, replacing what it held. Non-zero when the program
// encoded; the handle is used up either way.
int zel_encodeBufferIH(zel_encodingHandle *handle, const zel_stream *buffer);

}  // extern "C"
