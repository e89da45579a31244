// Fuzz target of the configuration parser: every input, as the file, is read or refused
// with a PubError, and what was read is consistent.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "event/publisher/PubConfig.h"
#include "event/publisher/PubError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/pubconfig_fuzz_XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    ::close(fd);
    return std::string(name);
  }();
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  PubConfig config(path);
  try {
    config.readFile();
  } catch (const PubError &error) {
    if (error.getRetCodeReason() != 21 && error.getRetCodeReason() != 22) std::abort();
    return 0;
  }
  config.addWQTPublisher();
  if (config.getNumberPublisher() < 1 || config.getNumberPublisher() > PubConfig::MAX_PUBLISHERS) std::abort();
  for (int i = 0; i < config.getNumberPublisher(); ++i)
    if (config.getPublisher(i)->getPublisherName() == nullptr) std::abort();
  return 0;
}
