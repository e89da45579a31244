/*
 * Carries a session's requests to dorvd and brings answers and events back. The factory chooses a
 * connection and wraps it in a transport, start launches the reader thread, and send writes from
 * the caller's thread. Both stop and a failed send close the client, which ends the reader; its
 * last act is to tell the sink that the link is closed.
 */
#include "platform/wqt/WqtHubTransport.h"

#include <cstdlib>
#include <map>

#include "platform/hubclient/ClusterHosts.h"
#include "platform/wqt/WqtDefs.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"
#include "platform/wqt/WqtCodec.h"
#include "platform/wqt/WqtHubChannel.h"

namespace dorv_wqt {

using dorv_hub::CHANNEL_WQT;

WqtHubTransport::WqtHubTransport(std::unique_ptr<dorv_hub::HubClient> client) : client_(std::move(client)) {}

WqtHubTransport::~WqtHubTransport() { stop(); }

void WqtHubTransport::start(WqtTransportSink &sink) {
  // Set before the thread exists, so the reader can use the sink without a lock.
  sink_ = &sink;
  reader_ = std::thread([this] { readLoop(); });
}

void WqtHubTransport::send(uint64_t tag, const WqtRequest &request) {
  dorv_hub::WireWriter w;
  w.u64(tag).str(encodeWqtRequest(request));
  try {
    client_->notify(CHANNEL_WQT, WQT_REQUEST, w.take());
  } catch (const dorv_hub::HubError &) {
    // The connection is gone: the reader ends and the sink fails every open request.
    client_->close();
  }
}

void WqtHubTransport::stop() {
  // The close ends the reader's wait for a notification; a join before it could block for good. A
  // second call, as from the destructor after stop, finds no thread to join.
  client_->close();
  if (reader_.joinable()) reader_.join();
}

void WqtHubTransport::readLoop() {
  std::map<uint64_t, std::string> parts;  // the answers that come in parts, so far
  while (auto frame = client_->nextNotification(CHANNEL_WQT, std::nullopt)) {
    try {
      if (frame->type == WQT_ANSWER || frame->type == WQT_ANSWER_PART) {
        dorv_hub::WireReader r(frame->body);
        const uint64_t tag = r.u64();
        std::string bytes = r.str();
        r.expectEnd();
        if (frame->type == WQT_ANSWER_PART) {
          // Bytes gather per tag, so parts of different answers may interleave: parts "ab" and
          // "cd", then a final "e", decode as "abcde".
          parts[tag] += bytes;
          continue;
        }
        if (auto earlier = parts.find(tag); earlier != parts.end()) {
          bytes = earlier->second + bytes;
          parts.erase(earlier);
        }
        sink_->answer(tag, decodeWqtAnswer(bytes));
      } else if (frame->type == WQT_EVENT) {
        sink_->event(decodeWqtEvent(frame->body));
      }
    } catch (const std::exception &) {
      // dorvd speaks another layout: nothing it sends can be trusted any more.
      break;
    }
  }
  // After a break the connection may still be open, so it is closed before the sink hears that
  // nothing follows.
  client_->close();
  sink_->closed();
}

WqtTransportFactory wqtHubTransportFactory(std::string program) {
  return [program](const std::string &host, uint32_t options) -> std::unique_ptr<WqtTransport> {
    // A failure here gives no transport; it does not fall back to a plain client connection.
    if ((options & MC_SESSION_OPTS_IP_AUTHENTICATION) != 0 && host.empty()) {
      try {
        return std::make_unique<WqtHubTransport>(dorv_hub::HubClient::connectFromEnvironment());
      } catch (const dorv_hub::HubError &) {
        return nullptr;
      }
    }
    std::string socket;
    if (const char *s = std::getenv(dorv_hub::HUB_SOCKET_ENV)) {
      socket = s;
    } else if (const char *home = std::getenv(dorv_hub::HOME_ENV)) {
      socket = std::string(home) + "/" + dorv_hub::SOCKET_FILE;
    } else {
      return nullptr;
    }
    std::string node;
    if (host.empty()) {
      const char *own = std::getenv(dorv_hub::NODE_NAME_ENV);
      if (!own) return nullptr;
      node = own;
    } else {
      const auto hosts = dorv_hub::ClusterHosts::read(dorv_hub::ClusterHosts::pathFromEnvironment());
      const auto named = hosts ? hosts->nodeOf(host) : std::nullopt;
      // An absent hosts table and a host it does not know both end here.
      if (!named) return nullptr;
      node = *named;
    }
    try {
      return std::make_unique<WqtHubTransport>(dorv_hub::HubClient::connectAsClient(socket, node, program));
    } catch (const dorv_hub::HubError &) {
      return nullptr;
    }
  };
}

}  // namespace dorv_wqt
