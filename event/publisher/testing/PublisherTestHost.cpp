/*
 * Installs a publisher host that serves texts held by this object and records the error-log
 * entries, until the destructor puts an empty host in its place. The host points into the object,
 * so the object must outlive its use.
 */
#include "event/publisher/testing/PublisherTestHost.h"

#include <cstring>

#include "event/publisher/PublisherSupport.h"

namespace pub_testing {

PublisherTestHost::PublisherTestHost(const std::map<int, std::string> &texts) {
  for (int n = 0; n < 178; ++n) texts_.push_back(texts.count(n) ? texts.at(n) : "text " + std::to_string(n));
  // The pointers are taken only once all 178 texts are stored: a growing vector moves its strings,
  // and the characters of short ones move along.
  for (const std::string &text : texts_) pointers_.push_back(text.c_str());
  PublisherHost host;
  host.texts = pointers_.data();
  host.textCount = static_cast<int>(pointers_.size());
  host.sysMsgLogging = [] { return true; };
  host.sysmsg = [this](int row, const char *, int, const char *, int, const void *detail, int length) {
    std::string text;
    // The detail need not end in a zero byte; strnlen stops at the first one or at length.
    if (detail != nullptr && length > 0) text.assign(static_cast<const char *>(detail), strnlen(static_cast<const char *>(detail), static_cast<size_t>(length)));
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back({row, text});
  };
  publisher_setHost(std::move(host));
}

PublisherTestHost::~PublisherTestHost() { publisher_setHost({}); }

std::vector<PublisherTestHost::Entry> PublisherTestHost::entries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_;
}

std::vector<int> PublisherTestHost::rows() const {
  std::vector<int> rows;
  // entries() takes the lock itself; holding it here as well would block on the non-recursive
  // mutex.
  for (const Entry &entry : entries()) rows.push_back(entry.row);
  return rows;
}

}  // namespace pub_testing
