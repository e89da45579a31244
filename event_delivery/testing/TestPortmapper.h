#pragma once
// A small portmapper for the tests: ONC RPC over UDP on 127.0.0.1 and a free port, program
// 100000 version 2 with the procedures NULL, SET, UNSET and GETPORT, answered from a table
// of mappings. It can answer badly on purpose: garbage, too late, not at all, or port 0.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace event_testing {

struct Mapping {
  uint32_t program, version, protocol, port;
  bool operator==(const Mapping &) const = default;
};

class TestPortmapper {
 public:
  enum class Answer { NORMAL, GARBAGE, LATE, SILENT, ZERO_PORT };

  TestPortmapper();
  ~TestPortmapper();
  TestPortmapper(const TestPortmapper &) = delete;
  TestPortmapper &operator=(const TestPortmapper &) = delete;

  unsigned short port() const { return port_; }
  void answer(Answer how, std::chrono::milliseconds lateBy = std::chrono::milliseconds(300));
  void add(const Mapping &mapping);
  std::vector<Mapping> mappings() const;
  // The calls received of a procedure.
  size_t calls(uint32_t procedure) const;

 private:
  void serve();
  std::vector<uint32_t> reply(const std::vector<uint32_t> &call, size_t words);

  int socket_ = -1;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<Answer> answer_{Answer::NORMAL};
  std::atomic<long> lateMs_{300};
  mutable std::mutex lock_;  // guards the two below
  std::vector<Mapping> mappings_;
  size_t calls_[6] = {};
  std::thread thread_;
};

}  // namespace event_testing
