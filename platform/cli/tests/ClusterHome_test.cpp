// The connections dorvctl makes to reach the default node: the node listing's own connection
// serves the requests when the node picked is the one the listing was asked of.
#include "platform/cli/ClusterHome.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/hubclient/FrameReader.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubProtocol.h"
#include "platform/hubclient/UnixSocket.h"
#include "platform/hubclient/Wire.h"

namespace {

namespace fs = std::filesystem;
using namespace dorv_hub;

// A dorvd stand-in on the home's socket: answers hellos and node listings (with the nodes up
// as given) on any number of connections, and counts the hellos per node.
class ListingHub {
 public:
  ListingHub(const std::string &socketPath, std::map<std::string, bool> up) : up_(std::move(up)) {
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listen_, 8), 0);
    EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~ListingHub() {
    ::close(stop_[1]);
    thread_.join();
    ::close(stop_[0]);
    ::close(listen_);
  }
  std::map<std::string, int> hellos() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hellos_;
  }

 private:
  struct Peer {
    int fd;
    FrameReader reader;
  };
  void serve() {
    std::vector<Peer> peers;
    for (;;) {
      std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      for (const Peer &p : peers) fds.push_back({p.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 10000) <= 0 || fds[0].revents) break;
      if (fds[1].revents & POLLIN) peers.push_back({::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC), {}});
      for (size_t i = 2; i < fds.size(); ++i)
        if (fds[i].revents && !take(peers[i - 2])) {
          ::close(peers[i - 2].fd);
          peers[i - 2].fd = -1;
        }
      std::erase_if(peers, [](const Peer &p) { return p.fd < 0; });
    }
    for (const Peer &p : peers) ::close(p.fd);
  }
  bool take(Peer &p) {
    char buf[4096];
    const ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n <= 0) return false;
    p.reader.feed(std::string_view(buf, static_cast<size_t>(n)));
    while (auto f = p.reader.next()) {
      WireWriter w;
      if (f->channel == CHANNEL_SESSION) {
        WireReader r(f->body);
        r.u16();
        const std::string node = r.str();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++hellos_[node];
        }
        w.str(node).u16(1).u64(7).str("c").str("dorvctl").str("2.4.1.4");
      } else {
        w.u32(static_cast<uint32_t>(up_.size()));
        for (const auto &[name, up] : up_)
          w.str(name).u16(1).u64(7).u8(up ? 1 : 0).u8(1).u16(0).u8(0).u32(0).u8(0);
      }
      if (!writeAll(p.fd, encodeFrame(Frame{0, TYPE_REPLY, f->tag, w.take()}))) return false;
    }
    return true;
  }

  std::map<std::string, bool> up_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::map<std::string, int> hellos_;
  std::thread thread_;
};

TEST(ClusterHome, TheDefaultNodeIsReachedOnTheListingsConnectionWhenItIsTheFirstNode) {
  struct Row {
    const char *what;
    std::map<std::string, bool> up;
    std::map<std::string, int> hellos;
  };
  const std::vector<Row> rows = {
      {"the first node up", {{"node1", true}, {"node2", true}}, {{"node1", 1}}},
      {"the first node down", {{"node1", false}, {"node2", true}}, {{"node1", 1}, {"node2", 1}}},
      {"none up", {{"node1", false}, {"node2", false}}, {{"node1", 1}}},
  };
  char dir[] = "/tmp/clusterhome-test-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const dorv_cli::ClusterHome home(std::string(dir) + "/home");
  home.create(makeClusterConfig("c", 2, ""), std::nullopt);
  for (const Row &row : rows) {
    std::error_code ec;
    fs::remove(home.file(SOCKET_FILE), ec);
    ListingHub hub(home.file(SOCKET_FILE), row.up);
    auto client = home.connect("");
    ASSERT_TRUE(client) << row.what;
    EXPECT_EQ(client->request(CHANNEL_CONTROL, CONTROL_LIST_NODES, "").body.empty(), false) << row.what;
    EXPECT_EQ(hub.hellos(), row.hellos) << row.what;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
