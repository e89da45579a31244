#pragma once
// A WQT link for tests that keeps every request a session sends and answers one when the
// test asks, with the error number it names: also numbers the platform itself never sends.
#include <mutex>
#include <vector>

#include "platform/wqt/WqtTransport.h"

namespace dorv_wqt {

class RecordingLink : public WqtTransport {
 public:
  void start(WqtTransportSink &sink) override { sink_ = &sink; }
  void send(uint64_t tag, const WqtRequest &request) override {
    std::lock_guard<std::mutex> guard(lock_);
    sent_.push_back({tag, request});
  }
  void stop() override {}

  size_t count() {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_.size();
  }
  WqtRequest request(size_t i) {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_.at(i).request;
  }
  // Request `i` answered with `errnum` (0: done).
  void answer(size_t i, uint32_t errnum) {
    uint64_t tag;
    WqtAnswer answer;
    answer.items.emplace_back();
    {
      std::lock_guard<std::mutex> guard(lock_);
      tag = sent_.at(i).tag;
      answer.items[0].handle = sent_.at(i).request.handles.front();
    }
    answer.items[0].error = {errnum, errnum != 0 ? "refused by the test" : ""};
    sink_->answer(tag, std::move(answer));
  }

 private:
  struct Sent {
    uint64_t tag;
    WqtRequest request;
  };
  std::mutex lock_;
  std::vector<Sent> sent_;
  WqtTransportSink *sink_ = nullptr;
};

}  // namespace dorv_wqt
