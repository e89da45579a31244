#pragma once
// A publisher host for tests: message texts the test chooses, and the error-log entries
// written (row and detail text), while error logging is on.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pub_testing {

class PublisherTestHost {
 public:
  // Installs the host with `texts` by message number; others read "text <n>".
  explicit PublisherTestHost(const std::map<int, std::string> &texts = {});
  ~PublisherTestHost();
  PublisherTestHost(const PublisherTestHost &) = delete;
  PublisherTestHost &operator=(const PublisherTestHost &) = delete;

  struct Entry {
    int row;
    std::string detail;
  };
  std::vector<Entry> entries() const;
  std::vector<int> rows() const;

 private:
  std::vector<std::string> texts_;
  std::vector<const char *> pointers_;
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace pub_testing
