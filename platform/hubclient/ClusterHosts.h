#pragma once
// The cluster's hosts file ("hosts" in the cluster home): one line "<address> <name>" per
// node, in the format of hosts(5) without comments (the NSS wrapper library that dorvd
// preloads into its programs reads it as their system resolver's hosts file). Our own code
// resolves node names and addresses through it directly, so it works in every program,
// with the wrapper or without.
#include <optional>
#include <string>
#include <vector>

namespace dorv_hub {

class ClusterHosts {
 public:
  struct Entry {
    std::string address;  // dotted IPv4 text
    std::string name;     // the node
    std::vector<std::string> aliases = {};
  };

  explicit ClusterHosts(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  // Reads a hosts file; nothing when it cannot be read. Lines that are not an address
  // followed by names are skipped; further names on a line are aliases of the first.
  static std::optional<ClusterHosts> read(const std::string &path);
  // The hosts file of the cluster this process belongs to: beside the socket dorvd gave it
  // (DORV_HUB_SOCKET), else in DORV_HOME; empty when the environment names no cluster.
  static std::string pathFromEnvironment();

  // Replaces the file at once (readers see the old or the new one); throws
  // std::runtime_error when it cannot be written.
  void write(const std::string &path) const;

  // The node that a name or a dotted address stands for; nothing when it names no node.
  std::optional<std::string> nodeOf(const std::string &nameOrAddress) const;
  // The address of a node; nothing for a name that is not a node of the file.
  std::optional<std::string> addressOf(const std::string &node) const;
  const std::vector<Entry> &entries() const { return entries_; }

 private:
  const Entry *find(const std::string &nameOrAddress) const;

  std::vector<Entry> entries_;
};

}  // namespace dorv_hub
