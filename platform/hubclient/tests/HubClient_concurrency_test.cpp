// HubClient under concurrent use: many threads' requests, their ordered answer pieces,
// notifications consumed meanwhile, and the end of the connection waking everyone.
#include "platform/hubclient/HubClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/hubclient/FrameReader.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/UnixSocket.h"
#include "platform/hubclient/Wire.h"

namespace dorv_hub {
namespace {

// A hub stand-in: answers the hello, then answers each request with two pieces and a
// reply echoing its body, and sends a notification for every request. Ends after
// `requests` requests by closing the connection.
class EchoHub {
 public:
  explicit EchoHub(size_t requests) : requests_(requests) {
    char dir[] = "/tmp/hubclient-test-XXXXXX";
    path_ = std::string(::mkdtemp(dir)) + "/s";
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_, 1), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoHub() {
    thread_.join();
    ::close(listen_);
    ::unlink(path_.c_str());
    ::rmdir(path_.substr(0, path_.rfind('/')).c_str());
  }
  const std::string &path() const { return path_; }

 private:
  void serve() {
    int fd = ::accept(listen_, nullptr, nullptr);
    FrameReader reader;
    char buf[65536];
    size_t served = 0;
    while (served < requests_ + 1) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reader.feed(std::string_view(buf, static_cast<size_t>(n)));
      while (auto f = reader.next()) {
        std::string out;
        if (f->channel == CHANNEL_SESSION) {
          out = encodeFrame(Frame{0, TYPE_REPLY, f->tag,
                                  WireWriter().str("n1").u16(1).u64(7).str("c").str("p").str("2.4.1.4").take()});
        } else {
          out = encodeFrame(Frame{0, TYPE_REPLY_PIECE, f->tag, WireWriter().str("a").take()}) +
                encodeFrame(Frame{0, TYPE_REPLY_PIECE, f->tag, WireWriter().str("b").take()}) +
                encodeFrame(Frame{CHANNEL_CONTROL, CONTROL_LOG_LINE, 0, f->body}) +
                encodeFrame(Frame{0, TYPE_REPLY, f->tag, f->body});
        }
        writeAll(fd, out);
        ++served;
      }
    }
    ::close(fd);
  }

  size_t requests_;
  std::string path_;
  int listen_;
  std::thread thread_;
};

TEST(HubClientConcurrency, ConcurrentRequestsGetTheirOwnOrderedAnswers) {
  constexpr int THREADS = 8, EACH = 200;
  EchoHub hub(THREADS * EACH);
  auto client = HubClient::connectAsClient(hub.path(), "n1", "p");
  EXPECT_EQ(client->identity().nodeId, 7u);

  std::atomic<int> notifications{0};
  std::thread consumer([&] {
    while (client->nextNotification(CHANNEL_CONTROL, std::nullopt)) ++notifications;
  });
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) {
        std::string body = std::to_string(t) + ":" + std::to_string(i);
        Reply r = client->request(CHANNEL_CONTROL, CONTROL_LIST_NODES, body);
        if (r.body != body || r.pieces != std::vector<std::string>{"a", "b"}) ++wrong;
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);

  // The hub has closed: the consumer drains and returns, requests fail at once.
  consumer.join();
  EXPECT_EQ(notifications.load(), THREADS * EACH);
  EXPECT_FALSE(client->connected());
  EXPECT_THROW(client->request(CHANNEL_CONTROL, CONTROL_LIST_NODES, ""), HubError);
}

}  // namespace
}  // namespace dorv_hub
