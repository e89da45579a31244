/*
 * Loads a table of addresses and node names from text, answers lookups from that copy in memory
 * and writes it back. Lookups scan the entries in file order, so the first match wins when a name
 * or address occurs twice. A change to the file on disk is seen only by a new read.
 */
#include "platform/hubclient/ClusterHosts.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/hubclient/HubEnv.h"

namespace dorv_hub {

namespace {

// Accepts only full dotted IPv4 text, so a node name gives nothing; find relies on this to tell
// the two apart. The value is in network byte order and is only compared for equality.
std::optional<in_addr_t> parseAddress(const std::string &text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return a.s_addr;
}

}  // namespace

std::optional<ClusterHosts> ClusterHosts::read(const std::string &path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<Entry> entries;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Entry e;
    if (!(fields >> e.address >> e.name) || !parseAddress(e.address)) continue;
    for (std::string alias; fields >> alias;) e.aliases.push_back(alias);
    entries.push_back(std::move(e));
  }
  return ClusterHosts(std::move(entries));
}

std::string ClusterHosts::pathFromEnvironment() {
  if (const char *socket = std::getenv(HUB_SOCKET_ENV); socket && *socket) {
    std::string s = socket;
    const size_t slash = s.rfind('/');
    // "/run/c/dorvd.sock" gives "/run/c/hosts"; a socket without a slash gives "./hosts".
    return (slash == std::string::npos ? std::string(".") : s.substr(0, slash)) + "/" + HOSTS_FILE;
  }
  if (const char *home = std::getenv(HOME_ENV); home && *home) return std::string(home) + "/" + HOSTS_FILE;
  return "";
}

void ClusterHosts::write(const std::string &path) const {
  // The temporary file sits beside the target, so the rename stays within one directory and can
  // replace the file in one step.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const Entry &e : entries_) {
      out << e.address << ' ' << e.name;
      for (const std::string &alias : e.aliases) out << ' ' << alias;
      out << '\n';
    }
    // Write errors may show only when buffered bytes go out, so the flush must come before the
    // check.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Taken before the unlink, which may overwrite errno.
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot replace " + path + ": " + why);
  }
}

const ClusterHosts::Entry *ClusterHosts::find(const std::string &nameOrAddress) const {
  const auto address = parseAddress(nameOrAddress);
  for (const Entry &e : entries_) {
    const bool named = address ? parseAddress(e.address) == address
                               : e.name == nameOrAddress ||
                                     std::find(e.aliases.begin(), e.aliases.end(), nameOrAddress) != e.aliases.end();
    if (named) return &e;
  }
  return nullptr;
}

std::optional<std::string> ClusterHosts::nodeOf(const std::string &nameOrAddress) const {
  if (const Entry *e = find(nameOrAddress)) return e->name;
  return std::nullopt;
}

std::optional<std::string> ClusterHosts::addressOf(const std::string &node) const {
  // Compares node names only; turn an alias into its node with nodeOf first.
  for (const Entry &e : entries_)
    if (e.name == node) return e.address;
  return std::nullopt;
}

}  // namespace dorv_hub
