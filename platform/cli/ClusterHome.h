#pragma once
// A cluster home as dorvctl sees it: its files, creating it, starting its dorvd and
// connecting to it.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/hubclient/HubClient.h"
#include "platform/hubconfig/ClusterConfig.h"

namespace dorv_cli {

class ClusterHome {
 public:
  explicit ClusterHome(std::string directory) : dir_(std::move(directory)) {}

  const std::string &directory() const { return dir_; }
  std::string file(const char *name) const { return dir_ + "/" + name; }
  // Throws CliError when the home holds no readable cluster definition.
  dorv_hub::ClusterConfig readConfig() const;

  // Makes the home (owner-only) with its cluster definition and daemon configuration (a
  // copy of `daemonsFile`, a regular file of at most MAX_DAEMONS_FILE bytes, or an empty
  // one). Refuses a home that already holds a cluster. True when the home's folder was
  // made here (so that a failed start may remove it again).
  bool create(const dorv_hub::ClusterConfig &config, const std::optional<std::string> &daemonsFile) const;
  static constexpr size_t MAX_DAEMONS_FILE = 1 << 20;

  // Starts dorvd in the background and waits until it serves the home's socket. Throws
  // CliError with dorvd's own reason when it does not come up, and when a dorvd serves the
  // home already (which it leaves alone).
  void startDorvd(const std::string &dorvdProgram) const;

  // The node that a name or address stands for in the home's hosts file, which dorvd
  // writes when it starts. Throws CliError for one that resolves to no node.
  std::string resolveNode(const std::string &nameOrAddress) const;

  // Connects as a client of the node named or addressed (the default node when empty);
  // refuses a node that does not resolve.
  std::unique_ptr<dorv_hub::HubClient> connect(const std::string &node) const;
  // The node requests go through when none is named: the first node of the domain that is
  // up, so that a down node does not refuse them; the first node of the domain when none is
  // up or dorvd cannot tell.
  std::string defaultNode() const;

 private:
  std::unique_ptr<dorv_hub::HubClient> connectTo(const std::string &node) const;
  // The node that defaultNode() would name, with the connection to it when that is the
  // connection the listing was asked on (null otherwise).
  std::pair<std::string, std::unique_ptr<dorv_hub::HubClient>> pickDefaultNode() const;

  std::string dir_;
};

// Where dorvd is: $DORV_DORVD, beside dorvctl, in the build tree beside it, or on PATH.
std::string findDorvd();

}  // namespace dorv_cli
