#pragma once
// A network namespace of its own, held by a small process (the holder) that does nothing
// but wait: it makes the namespace, then serves requests for sockets made inside it, so
// that its owner never enters the namespace itself. The holder ends when the owner drops
// the namespace or when the owner's thread that made it ends (a parent-death signal,
// checked against a parent that is already gone), so no holder outlives its owner even
// after SIGKILL. Make namespaces from a thread that lives as long as they do.
//
// The namespace itself ends once the owner's descriptor is closed, the holder has ended
// and no process runs in it any more; the kernel removes its links a little later.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/hubnet/Fd.h"

namespace dorv_net {

class NetNamespace {
 public:
  // Throws NetError: "unshare" when the system refuses namespaces (not root, or forbidden).
  static NetNamespace create();
  NetNamespace(NetNamespace &&) = default;
  NetNamespace &operator=(NetNamespace &&) = default;
  ~NetNamespace();

  // A descriptor of the namespace (for setns and for links made or moved into it).
  int fd() const { return space_.get(); }
  pid_t holder() const { return holder_; }
  // A path any process of the owner's user can open to enter it: /proc/<holder>/ns/net.
  std::string path() const;
  // The namespace's identity (the inode of its descriptor), to check a path opened later.
  uint64_t inode() const { return inode_; }

  // A socket made inside the namespace (SOCK_CLOEXEC is added). Throws NetError.
  Fd socket(int domain, int type, int protocol) const;

 private:
  NetNamespace() = default;
  void end();

  pid_t holder_ = 0;
  Fd channel_;  // requests to the holder; closing it ends the holder
  Fd process_;  // pidfd of the holder
  Fd space_;
  uint64_t inode_ = 0;
};

// The inode of the calling thread's network namespace.
uint64_t currentNetNamespaceInode();

// Moves the calling thread into the namespace at `path` after checking that it still is the
// namespace `inode` names. Throws NetError ("setns" with EPERM when not allowed).
void enterNetNamespace(const std::string &path, uint64_t inode);

}  // namespace dorv_net
