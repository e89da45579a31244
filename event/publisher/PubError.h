#pragma once
// A failure of the publishing framework: the number of the error-log template written for
// it (0 for internal errors) and a text.
#include <exception>
#include <string>

class PubError : public std::exception {
 public:
  PubError() = default;
  PubError(int retCodeReason, std::string details) : iv_retCodeReason(retCodeReason), iv_strDetails(std::move(details)) {}
  // Out of line: extpublisher exports it to the plug-in library.
  PubError(const PubError &other);
  PubError &operator=(const PubError &) = default;

  int getRetCodeReason() const { return iv_retCodeReason; }
  const std::string &getDetails() const { return iv_strDetails; }

 private:
  int iv_retCodeReason = 0;
  std::string iv_strDetails;
};
