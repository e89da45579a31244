#pragma once
// How the programs dorvd starts resolve the cluster's node names through the system
// resolver without any change to the machine: the NSS wrapper library (libnss-wrapper) is
// preloaded into them and pointed at the cluster's hosts file, so every cluster has its
// own names and two clusters never clash.
//
// Sanitized programs: an AddressSanitizer program gets the wrapper too, with the runtime's
// link-order check off and the wrapper's deep binding off (both runtimes reject them
// otherwise); a ThreadSanitizer program gets no wrapper, because the wrapper's own locking
// trips the runtime's reports. Such a program resolves node names only through our own
// code that reads the hosts file (ClusterHosts.h).
#include <string>
#include <vector>

namespace dorv_hub {

class HostsPreload {
 public:
  // `library`: the wrapper's path, empty when it is not installed (nothing is preloaded).
  HostsPreload(std::string hostsFile, std::string library)
      : hostsFile_(std::move(hostsFile)), library_(std::move(library)) {}

  // The wrapper in the system's library folders; empty when it is not installed.
  static std::string findLibrary();

  const std::string &library() const { return library_; }
  // The environment entries ("NAME=value") to start the command line `argv` with; none
  // without a wrapper or for a program that cannot take it. A command line of env with
  // assignments is judged by the program env runs, which inherits the entries.
  std::vector<std::string> environmentFor(const std::vector<std::string> &argv) const;

 private:
  std::string hostsFile_;
  std::string library_;
};

}  // namespace dorv_hub
