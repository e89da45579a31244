/*
 * Turns a request into one hub round trip and its reply pieces into answers, keeping their order.
 * The request's class name is also sent outside the encoded request, so the hub can choose the
 * daemon without decoding it.
 */
#include "platform/rmf/RMHubRequester.h"

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/rmf/RMHubChannel.h"
#include "platform/rmf/RMRequestCodec.h"
#include "platform/rmf/RMRequestRouter.h"

namespace dorv_rmf2v {

std::vector<RMAnswer> RMHubRequester::send(const std::string &node, const RMRequest &request) {
  dorv_hub::WireWriter w;
  w.str(node).str(request.className).str(RMEncodeRequest(request));
  // Collects the error answer for both handlers. Answers decoded before a bad piece are discarded:
  // if the third of three pieces fails, the caller gets just the RM_ERR_INTERNAL answer.
  RMReplyCollector failed;
  try {
    dorv_hub::Reply reply = hub_.request(dorv_hub::CHANNEL_RMF, RMF_REQUEST, w.take(), timeout_);
    std::vector<RMAnswer> answers;
    answers.reserve(reply.pieces.size());
    for (const std::string &piece : reply.pieces) answers.push_back(RMDecodeAnswer(piece));
    return answers;
  } catch (const dorv_hub::HubError &e) {
    RMAnswerRequestError(request, failed, RMCommonError(RMErrorOfHubCode(e.code())));
  } catch (const RMCodecError &) {
    // An answer the manager could not have meant: the request failed in the manager.
    RMAnswerRequestError(request, failed, RMCommonError(RM_ERR_INTERNAL));
  }
  return failed.answers();
}

}  // namespace dorv_rmf2v
