#pragma once
// Subsystem-controller request 777: the engine's diagnostic report of one resource, named
// either by its engine name (a text with "/") or by its resource handle as six hexadecimal
// numbers (header, class id and the four id words). Answered on the master only, once the
// engine queue is ready, in pieces of at most 2048 bytes.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/ResourceHandle.h"

class ResBase;
class TOLVA;

inline constexpr int DIAGNOSTICS_REQUEST = 777;
inline constexpr size_t REPLY_PIECE_SIZE = 2048;

// The request's text, copied by its length up to its first zero byte.
std::string requestText(const void *text, int length);
// A handle from six hexadecimal numbers separated by blanks: the first two at most 0xffff,
// the others at most 0xffffffff, nothing else in the text; nullopt otherwise.
std::optional<zv_resource_handle_t> parseHandleText(const std::string &text);
// The report cut into pieces of at most `size` bytes, in order.
std::vector<std::string> replyPieces(const std::string &report, size_t size = REPLY_PIECE_SIZE);

// The model object a handle names, looked up in the lists a diagnosis searches, in order:
// managed resources, resource groups, nodes, equivalencies. It is held for the report:
// releaseDiagnosedObject gives the reference back.
ResBase *findDiagnosedObject(TOLVA &tolva, const zv_resource_handle_t &handle);
void releaseDiagnosedObject(ResBase *object);
// The engine's report of a query: an engine resource name (a text with "/"), or a handle
// text that `find` resolves (`release`, when given, gets the object after its report);
// "Resource handle not recognized\n" for anything else.
std::string diagnosisOf(const std::string &query, const std::function<ResBase *(const zv_resource_handle_t &)> &find,
                        const std::function<void(ResBase *)> &release = {});

struct DiagnosticsContext {
  bool isMaster = false;
  bool engineReady = false;  // gKARVQ
  // The model object a handle names, or null; `releaseFound`, when set, gets it after its report.
  std::function<ResBase *(const zv_resource_handle_t &)> findByHandle;
  std::function<void(ResBase *)> releaseFound;
  // Sends one reply text.
  std::function<void(const std::string &)> reply;
};

// Answers one request 777 through the context's replies.
void answerDiagnostics(const DiagnosticsContext &context, const void *text, int length);
