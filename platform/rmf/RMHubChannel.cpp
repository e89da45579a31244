/*
 * Carries resource requests between the hub's channel and a control point. The service's reader
 * thread takes frames from the link, decodes each request and submits it with a Sink that
 * remembers the request id, so answers and the completion travel back under that id whenever the
 * control point gives them. A redirected request comes back through forward(), which uses the same
 * id. Sinks keep a reference to the link, so the link must outlive the requests still being
 * answered.
 */
#include "platform/rmf/RMHubChannel.h"

#include "platform/hubclient/HubError.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/Wire.h"
#include "platform/rmf/RMRequestCodec.h"
#include "platform/rmf/RMRmcp.h"

namespace dorv_rmf2v {

std::optional<RMHubFrame> RMHubClientLink::next() {
  std::optional<dorv_hub::Frame> frame = hub_.nextNotification(dorv_hub::CHANNEL_RMF, std::nullopt);
  if (!frame) return std::nullopt;
  return RMHubFrame{frame->type, std::move(frame->body)};
}

// A failed send is dropped rather than thrown, so a control point that is answering a request
// never sees the hub's errors.
void RMHubClientLink::send(RMHubFrame frame) {
  try {
    hub_.notify(dorv_hub::CHANNEL_RMF, frame.type, std::move(frame.body));
  } catch (const dorv_hub::HubError &) {
    // The hub is gone: its clients learn that from their own connections.
  }
}

void RMAnnounceClasses(dorv_hub::HubClient &hub, const std::vector<RMServedClass> &classes) {
  dorv_hub::WireWriter w;
  w.u32(static_cast<uint32_t>(classes.size()));
  for (const RMServedClass &served : classes) w.str(served.name).u8(served.wholeCluster ? 1 : 0);
  hub.request(dorv_hub::CHANNEL_RMF, RMF_ANNOUNCE, w.take());
}

// Several hub codes share one framework error: a busy hub and one that is not ready both read as
// RM_ERR_RM_NOT_READY, while a timeout counts as the node being down. A code without a case
// becomes RM_ERR_RM_GONE.
int32_t RMErrorOfHubCode(uint32_t code) {
  switch (code) {
    case dorv_hub::ERROR_UNKNOWN_NODE:
      return RM_ERR_NODE_LEFT;
    case dorv_hub::ERROR_UNKNOWN_DAEMON:
      return RM_ERR_CLASS_NOT_SERVED;
    case dorv_hub::ERROR_NOT_READY:
    case dorv_hub::ERROR_BUSY:
      return RM_ERR_RM_NOT_READY;
    case dorv_hub::ERROR_BAD_STATE:
    case dorv_hub::ERROR_TIMEOUT:
      return RM_ERR_NODE_DOWN;
    default:
      return RM_ERR_RM_GONE;
  }
}

// Answers of one request of the channel.
class RMHubService::Sink : public RMReplySink {
 public:
  Sink(RMHubLink &link, uint32_t id) : link_(link), id_(id) {}
  uint32_t id() const { return id_; }
  void answer(RMAnswer answer) override {
    dorv_hub::WireWriter w;
    w.u32(id_);
    link_.send({RMF_ANSWER, w.take() + RMEncodeAnswer(answer)});
  }
  void complete() override {
    dorv_hub::WireWriter w;
    w.u32(id_);
    link_.send({RMF_COMPLETE, w.take()});
  }

 private:
  RMHubLink &link_;
  uint32_t id_;
};

RMHubService::RMHubService(RMHubLink &link, RMRmcp &rmcp) : link_(link), rmcp_(rmcp) {}

RMHubService::~RMHubService() { join(); }

void RMHubService::start() {
  // The router is set before the reader starts, since the first request read may already be
  // redirected.
  rmcp_.setRouter(this);
  reader_ = std::thread([this] { serve(); });
}

void RMHubService::join() {
  // A second call, such as the destructor's after an explicit join, finds no joinable thread and
  // returns.
  if (!reader_.joinable()) return;
  reader_.join();
  // Another router may have been set meanwhile; it must stay in place.
  if (rmcp_.getRouter() == this) rmcp_.setRouter(nullptr);
}

void RMHubService::serve() {
  while (std::optional<RMHubFrame> frame = link_.next()) take(*frame);
}

void RMHubService::take(const RMHubFrame &frame) {
  if (frame.type != RMF_REQUEST) return;
  dorv_hub::WireReader header(frame.body);
  if (frame.body.size() < sizeof(uint32_t)) return;  // no id to answer under
  const uint32_t id = header.u32();
  auto sink = std::make_shared<Sink>(link_, id);
  RMClientIdentity client;
  RMRequest request;
  try {
    try {
      client.uid = header.u32();
      client.gid = header.u32();
      client.nodeId = header.u64();
      client.program = header.str();
    } catch (const dorv_hub::HubError &e) {
      // A truncated identity is turned into a codec error, so both decoding failures are answered
      // by the one handler below.
      throw RMCodecError(std::string("no client identity: ") + e.what());
    }
    request = RMDecodeRequest(header.rest());
  } catch (const RMCodecError &e) {
    // Answered as a request of no kind: one simple error, then the completion.
    request.kind = RMRequestKind::RefreshConfig;
    RMAnswerRequestError(request, *sink, RMCommonError(RM_ERR_NOT_SUPPORTED));
    return;
  }
  // Set after decoding, so the identity from the hub's header replaces whatever the request bytes
  // carried.
  request.client = client;
  rmcp_.submit(std::move(request), sink);
}

void RMHubService::forward(uint64_t nodeId, RMRequest request, std::shared_ptr<RMReplySink> sink) {
  // The request id lives in this class's own Sink; a sink of another type yields null here and the
  // request is answered with RM_ERR_NODE_DOWN.
  auto *hubSink = dynamic_cast<Sink *>(sink.get());
  if (!hubSink || request.hops > RM_REDIRECT_HOP_LIMIT) {
    // A request that did not come through the hub has no client there to answer.
    RMAnswerRequestError(request, *sink, RMCommonError(hubSink ? RM_ERR_RM_GONE : RM_ERR_NODE_DOWN));
    return;
  }
  dorv_hub::WireWriter w;
  w.u32(hubSink->id()).u64(nodeId);
  link_.send({RMF_FORWARD, w.take() + RMEncodeRequest(request)});
}

}  // namespace dorv_rmf2v
