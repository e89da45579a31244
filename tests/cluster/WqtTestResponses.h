#pragma once
// Response and callback objects of the WQT scenarios: answers kept for the test to read
// after a blocking call, and the events of registrations with what a test checks of them.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wqt/RMACCallbacks.h"
#include "platform/wqt/RMACResponses.h"
#include "platform/wqt/RMACSessionV1.h"
#include "platform/wqt/WqtBlockingCalls.h"

namespace wqt_test {

// Keeps the records of a response.
template <class Response, class Record>
class Kept : public Response {
 public:
  std::vector<Record> records;
  int processIndividualResponse(Record *record) override {
    records.push_back(*record);
    return 0;
  }
};

// The error number of the one record a blocking request answers (~0 when it is not one).
template <class Response, class Record, class Request>
uint32_t onlyErrnum(RMACSessionV1 &session, Request &request) {
  Kept<Response, Record> kept;
  if (session.submitRequest(&request, &kept) != 0 || kept.records.size() != 1) return ~0u;
  return kept.records[0].mc_error.mc_errnum;
}

// What a test reads of one event: its error, its flags and its attributes (numbers, texts,
// and the first element of arrays).
struct SeenEvent {
  uint32_t errnum = 0;
  mc_event_flags_t flags = 0;
  std::map<std::string, uint64_t> numbers;
  std::map<std::string, std::string> texts;
};

class EventRecorder : public RMACEventCallbackV1 {
 public:
  int handleCallback(RMACResponseBaseV1 *response) override {
    const mc_event_2_t *e = static_cast<RMACEventResponseV1 *>(response)->getEvent();
    SeenEvent seen;
    if (e) {
      seen.errnum = e->mc_error.mc_errnum;
      seen.flags = e->mc_event_flags;
      for (uint32_t i = 0; i < e->mc_attr_count; ++i) read(e->mc_attrs[i], seen);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(seen));
    changed_.notify_all();
    return 0;
  }
  // The events so far, once there are at least `count` (or after 20 s).
  std::vector<SeenEvent> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  static void read(const mc_attribute_t &a, SeenEvent &seen) {
    const bool emptyArray = (a.mc_at_dtype == ZV_UINT32_ARRAY || a.mc_at_dtype == ZV_UINT64_ARRAY) &&
                            a.mc_at_value.array->element_count == 0;
    if (emptyArray) return;
    switch (a.mc_at_dtype) {
      case ZV_UINT32: seen.numbers[a.mc_at_name] = a.mc_at_value.u32; break;
      case ZV_CHAR_PTR: seen.texts[a.mc_at_name] = a.mc_at_value.text; break;
      case ZV_UINT32_ARRAY: seen.numbers[a.mc_at_name] = a.mc_at_value.array->elements[0].u32; break;
      case ZV_UINT64_ARRAY: seen.numbers[a.mc_at_name] = a.mc_at_value.array->elements[0].u64; break;
      default: break;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenEvent> events_;
};

// The completion of a command group, for a waiting thread.
class GroupCompletion : public RMACCompletionCallbackV1 {
 public:
  int handleCallback(RMACResponseBaseV1 *response) override {
    RMACCompletionCallbackV1::handleCallback(response);
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
    return 0;
  }
  // False when the group did not complete within `bound`.
  bool wait(std::chrono::milliseconds bound = std::chrono::minutes(2)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

// Waits, at most 20 s, until the WQT server knows `atLeast` resources of the class matching
// the select string (a manager reports its resources a moment after it answered their
// define; the constituents of a floating resource are reported by their own nodes).
inline bool waitReported(RMACSessionV1 &session, const char *className, const char *selectString,
                         uint32_t atLeast = 1) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    mc_query_rsp_t *found = nullptr;
    uint32_t count = 0;
    // Queries by select string are answered from what the managers reported.
    bool seen = mc_query_p_select_bp_1(&session, &found, &count, className, selectString, nullptr, 0) == 0 &&
                count >= atLeast && found[0].mc_error.mc_errnum == 0;
    mc_free_response_1(found);
    if (seen) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace wqt_test
