// Two receive handles in one process, each fed by senders on their own threads and read by a
// thread of its own, share the process-wide poll set; every event reaches its handle once, in
// the sender's order over a connection-oriented sender's one connection. (A connectionless
// sender's events come over one connection each, which the receiver reads as their bytes
// arrive, so two of them may change places.) A receiver for localhost listens on 127.0.0.1
// only.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/tests/EdHome.h"
#include "event_delivery/transport/socket/internal/SocketLocal.h"

namespace {

constexpr int SENDERS_PER_HANDLE = 2, EVENTS_PER_SENDER = 300;

class SocketReception : public EdHome {
 protected:
  mok_handle *receiver(const std::string &name, unsigned short &port) {
    write("/etc/" + name + ".conf", "BufferEvents=NO\nTransportList=r\nrType=SOCKET\nrChannels=in\n"
                                    "inServerLocation=localhost\ninPort=0\ninPortMapper=NO\n");
    testing::internal::CaptureStdout();
    mok_handle *h = mok_create_handle_c(("/etc/" + name + ".conf").c_str(), nullptr, 0, 0, 2, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    port = h ? static_cast<unsigned short>(std::stoi(printed.substr(1))) : 0;
    return h;
  }
  mok_handle *sender(const std::string &name, unsigned short port, const char *mode) {
    write("/etc/" + name + ".conf", "BufferEvents=NO\nTransportList=t\ntType=SOCKET\ntChannels=c\n"
                                    "cServerLocation=127.0.0.1\ncPort=" +
                                        std::to_string(port) + "\n" + mode);
    return mok_create_handle_c(("/etc/" + name + ".conf").c_str(), nullptr, 0, 0, 2, 0);
  }
};

TEST_F(SocketReception, TwoReceiveHandlesInOneProcess) {
  unsigned short ports[2];
  mok_handle *receivers[2] = {receiver("a", ports[0]), receiver("b", ports[1])};
  ASSERT_TRUE(receivers[0] && receivers[1]);
  for (mok_handle *h : receivers) {
    const eipc_handle *server = socket_local(h->current->info)->receivers[0]->server;
    struct sockaddr_in bound {};
    socklen_t size = sizeof bound;
    ASSERT_EQ(getsockname(server->fd, reinterpret_cast<sockaddr *>(&bound), &size), 0);
    EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
  std::mutex lock;
  std::map<std::string, std::vector<int>> seen;  // by sender: the numbers in arrival order
  std::atomic<int> total{0};
  std::vector<std::thread> readers;
  for (mok_handle *h : receivers)
    readers.emplace_back([&, h] {
      while (total < 2 * SENDERS_PER_HANDLE * EVENTS_PER_SENDER) {
        char *events = nullptr;
        const int length = mok_get_event(h, &events);
        const std::string batch(events ? events : "", size_t(length));
        doFree(events);
        for (size_t start = 0, end; (end = batch.find('\x01', start)) != std::string::npos; start = end + 1) {
          const std::string event = batch.substr(start, end - start);
          std::lock_guard<std::mutex> hold(lock);
          seen[event.substr(0, event.find(';'))].push_back(std::stoi(event.substr(event.find("n=") + 2)));
          ++total;
        }
      }
    });
  std::vector<std::thread> senders;
  for (int s = 0; s < 2 * SENDERS_PER_HANDLE; ++s)
    senders.emplace_back([&, s] {
      const std::string name = "S" + std::to_string(s);
      mok_handle *h = sender(name, ports[s % 2], s < 2 ? "ConnectionMode=CO\n" : "");
      for (int n = 0; h && n < EVENTS_PER_SENDER; ++n) {
        std::string event = name + ";n=" + std::to_string(n);
        EXPECT_GT(mok_put_event(h, event.data()), 0);
      }
      mok_destroy_handle(h);
    });
  for (std::thread &t : senders) t.join();
  EXPECT_TRUE(waitFor([&] { return total == 2 * SENDERS_PER_HANDLE * EVENTS_PER_SENDER; }, std::chrono::seconds(60)));
  for (std::thread &t : readers) t.join();
  for (mok_handle *h : receivers) mok_destroy_handle(h);
  std::vector<int> inOrder;
  for (int n = 0; n < EVENTS_PER_SENDER; ++n) inOrder.push_back(n);
  ASSERT_EQ(seen.size(), size_t(2 * SENDERS_PER_HANDLE));
  for (auto &[name, numbers] : seen) {
    if (name == "S2" || name == "S3") std::sort(numbers.begin(), numbers.end());  // the connectionless ones
    EXPECT_EQ(numbers, inOrder) << name;
  }
}

}  // namespace
