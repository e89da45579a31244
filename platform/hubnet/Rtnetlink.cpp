/*
 * Builds routing netlink requests as byte strings, sends them and reads replies until the kernel
 * has finished answering. Methods that change something fill a Message and hand it to transact()
 * with a step text that starts the error message. Listings also pass a vector for the raw reply
 * messages and decode them attribute by attribute afterwards. Sequence numbers tie replies to
 * requests. RtnetlinkMonitor uses a subscribed socket of its own and tells only that something
 * changed, so its user lists again to learn what.
 */
#include "platform/hubnet/Rtnetlink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <linux/if.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "platform/hubnet/Ipv4.h"
#include "platform/hubnet/NetError.h"
#include "platform/hubnet/NetNamespace.h"

namespace dorv_net {

namespace {

// How long the kernel may take to answer one request.
constexpr time_t ANSWER_SECONDS = 5;

// The attributes of a message part, from `at` to its end, by type.
template <class Fn>
void forEachAttribute(const char *at, size_t length, Fn fn) {
  auto *attr = reinterpret_cast<const rtattr *>(at);
  // RTA_NEXT also takes the padded size of the attribute off `left`. The mask strips the nested
  // and byte-order flag bits, so that types compare equal to the plain constants.
  for (auto left = static_cast<unsigned>(length); RTA_OK(attr, left); attr = RTA_NEXT(attr, left))
    fn(attr->rta_type & NLA_TYPE_MASK, static_cast<const char *>(RTA_DATA(attr)), RTA_PAYLOAD(attr));
}

// Stops at the terminator inside the payload, or at its end when there is none.
std::string textOf(const char *data, size_t length) { return std::string(data, strnlen(data, length)); }

// Copied out, so the data need not be aligned for a uint32_t.
uint32_t u32Of(const char *data) {
  uint32_t v;
  std::memcpy(&v, data, sizeof v);
  return v;
}

}  // namespace

bool Link::up() const { return (flags & IFF_UP) && (flags & IFF_LOWER_UP); }

Fd routeSocket(const NetNamespace &space) { return space.socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE); }

// A request being built: the netlink header, the family header, then attributes, nests
// closed in order.
class Rtnetlink::Message {
 public:
  // The length in the header stays 0 until bytes() fills it in.
  Message(uint16_t type, uint16_t flags) {
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    append(&header, sizeof header);
  }
  // Goes wherever the message has got to: after the netlink header, or inside a nest, as the peer
  // of a veth pair needs.
  template <class Header>
  void family(const Header &h) {
    append(&h, sizeof h);
  }
  // rta_len counts the header and the data but not the padding: a 6-byte hardware address gives 4
  // + 6 = 10, while append() fills up to 12.
  void attribute(uint16_t type, const void *data, size_t length) {
    rtattr a{};
    a.rta_type = type;
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    append(&a, sizeof a);
    append(data, length);
  }
  // The extra byte sends the terminating NUL.
  void text(uint16_t type, const std::string &s) { attribute(type, s.c_str(), s.size() + 1); }
  void u32(uint16_t type, uint32_t v) { attribute(type, &v, sizeof v); }
  // Starts a nest as an empty attribute. The result is an offset, not a pointer, because later
  // appends may move the buffer.
  size_t open(uint16_t type) {
    const size_t at = bytes_.size();
    attribute(type, nullptr, 0);
    return at;
  }
  // Call once everything inside the nest is appended. For addBridge() the nest is its own header,
  // 4, plus the kind "bridge", 4 + 7 padded to 12, so 16 is written.
  void close(size_t at) {
    const auto length = static_cast<unsigned short>(bytes_.size() - at);
    std::memcpy(bytes_.data() + at + offsetof(rtattr, rta_len), &length, sizeof length);
  }
  // The reference holds only until the next append.
  nlmsghdr &header() { return *reinterpret_cast<nlmsghdr *>(bytes_.data()); }
  // Sets the total length, so it is called after the last attribute.
  const std::string &bytes() {
    header().nlmsg_len = static_cast<uint32_t>(bytes_.size());
    return bytes_;
  }

 private:
  // Zero padding to a multiple of 4 makes the next part start aligned.
  void append(const void *data, size_t length) {
    bytes_.append(static_cast<const char *>(data), length);
    bytes_.resize(NLMSG_ALIGN(bytes_.size()), '\0');
  }
  std::string bytes_;
};

Rtnetlink::Rtnetlink(Fd socket) : socket_(std::move(socket)) {
  // When this time runs out recv() fails with EAGAIN, which transact() reports as ETIMEDOUT.
  timeval wait{ANSWER_SECONDS, 0};
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

// Without `dump` the wait ends at the acknowledgement, an NLMSG_ERROR message whose error is 0.
// With it, messages are collected over as many reads as it takes, until NLMSG_DONE.
void Rtnetlink::transact(Message &message, const std::string &step, std::vector<std::string> *dump) {
  const uint32_t sequence = ++sequence_;
  message.header().nlmsg_seq = sequence;
  const std::string &bytes = message.bytes();
  // The port id left at 0 addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
    throw NetError(step, errno);
  // Kept off the stack for its size. The next read overwrites it, so dump messages are copied out.
  alignas(nlmsghdr) static thread_local char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw NetError(step, errno == EAGAIN ? ETIMEDOUT : errno);
    auto *h = reinterpret_cast<nlmsghdr *>(buffer);
    // One read may bring several messages.
    for (auto left = static_cast<unsigned>(n); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != sequence) continue;  // the answer of a request given up on
      if (h->nlmsg_type == NLMSG_DONE) return;
      if (h->nlmsg_type == NLMSG_ERROR) {
        // The kernel sends errno values negated: -17 becomes 17, EEXIST.
        const int error = -static_cast<const nlmsgerr *>(NLMSG_DATA(h))->error;
        if (error != 0) throw NetError(step, error);
        if (!dump) return;
        continue;
      }
      if (dump) dump->emplace_back(reinterpret_cast<const char *>(h), h->nlmsg_len);
    }
  }
}

namespace {

// ifi_change names the flags the request touches. Without `up` both fields stay 0 and the link
// keeps its state.
ifinfomsg linkHeader(int index, std::optional<bool> up) {
  ifinfomsg h{};
  h.ifi_family = AF_UNSPEC;
  h.ifi_index = index;
  if (up) {
    h.ifi_change = IFF_UP;
    h.ifi_flags = *up ? IFF_UP : 0;
  }
  return h;
}

}  // namespace

void Rtnetlink::addBridge(const LinkSpec &bridge) {
  // With NLM_F_EXCL a name already in use is refused and the existing link is not altered. Index 0
  // lets the kernel choose one.
  Message m(RTM_NEWLINK, NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
  m.family(linkHeader(0, bridge.up));
  m.text(IFLA_IFNAME, bridge.name);
  const size_t info = m.open(IFLA_LINKINFO);
  m.text(IFLA_INFO_KIND, "bridge");
  m.close(info);
  transact(m, "add bridge " + bridge.name);
}

void Rtnetlink::addVeth(const LinkSpec &end, const LinkSpec &peer) {
  // Shared by both ends, since the peer takes the same attributes inside its nest. Fields at their
  // "none" value are not sent.
  auto describe = [](Message &m, const LinkSpec &link) {
    m.text(IFLA_IFNAME, link.name);
    if (link.mac) m.attribute(IFLA_ADDRESS, link.mac->data(), link.mac->size());
    if (link.master) m.u32(IFLA_MASTER, static_cast<uint32_t>(link.master));
    if (link.namespaceFd >= 0) m.u32(IFLA_NET_NS_FD, static_cast<uint32_t>(link.namespaceFd));
    if (link.group) m.u32(IFLA_GROUP, link.group);
  };
  Message m(RTM_NEWLINK, NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
  m.family(linkHeader(0, end.up));
  describe(m, end);
  const size_t info = m.open(IFLA_LINKINFO);
  m.text(IFLA_INFO_KIND, "veth");
  const size_t data = m.open(IFLA_INFO_DATA);
  // The peer is a whole link description, with its own family header, three nests deep: link info,
  // veth data, peer. They are closed from the innermost outwards, so that each length covers what
  // it contains.
  const size_t other = m.open(VETH_INFO_PEER);
  m.family(linkHeader(0, peer.up));
  describe(m, peer);
  m.close(other);
  m.close(data);
  m.close(info);
  transact(m, "add veth " + end.name + " with " + peer.name);
}

void Rtnetlink::changeLink(int index, const LinkChange &change) {
  // Without NLM_F_CREATE an index that does not exist is an error and makes no link.
  Message m(RTM_NEWLINK, NLM_F_ACK);
  m.family(linkHeader(index, change.up));
  // The step grows with the changes, as in "set link 7 name eth0 up", so an error shows the whole
  // request.
  std::string step = "set link " + std::to_string(index);
  if (change.name) {
    m.text(IFLA_IFNAME, *change.name);
    step += " name " + *change.name;
  }
  // Tested for presence, not for zero: master 0 is a real request that takes the link out of its
  // bridge.
  if (change.master) {
    m.u32(IFLA_MASTER, static_cast<uint32_t>(*change.master));
    step += " master " + std::to_string(*change.master);
  }
  if (change.namespaceFd >= 0) {
    m.u32(IFLA_NET_NS_FD, static_cast<uint32_t>(change.namespaceFd));
    step += " namespace";
  }
  if (change.up) step += *change.up ? " up" : " down";
  transact(m, step);
}

void Rtnetlink::deleteLink(int index) {
  Message m(RTM_DELLINK, NLM_F_ACK);
  m.family(linkHeader(index, std::nullopt));
  transact(m, "delete link " + std::to_string(index));
}

void Rtnetlink::deleteGroup(uint32_t group) {
  Message m(RTM_DELLINK, NLM_F_ACK);
  // Index 0 names no single link, which leaves the group attribute to select them.
  m.family(linkHeader(0, std::nullopt));
  m.u32(IFLA_GROUP, group);
  transact(m, "delete link group " + std::to_string(group));
}

namespace {

ifaddrmsg addressHeader(const AddressEntry &entry) {
  ifaddrmsg h{};
  h.ifa_family = AF_INET;
  h.ifa_prefixlen = static_cast<unsigned char>(entry.prefix);
  h.ifa_scope = RT_SCOPE_UNIVERSE;
  h.ifa_index = static_cast<uint32_t>(entry.index);
  return h;
}

std::string addressStep(const char *verb, const AddressEntry &entry) {
  return std::string(verb) + " address " + ipv4Text(entry.address) + "/" + std::to_string(entry.prefix) +
         " on link " + std::to_string(entry.index);
}

}  // namespace

void Rtnetlink::addAddress(const AddressEntry &entry) {
  Message m(RTM_NEWADDR, NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
  m.family(addressHeader(entry));
  // Addresses are in host order here and in network order on the wire. Local and interface address
  // are equal because no point-to-point peer is set.
  m.u32(IFA_LOCAL, htonl(entry.address));
  m.u32(IFA_ADDRESS, htonl(entry.address));
  if (entry.broadcast) m.u32(IFA_BROADCAST, htonl(*entry.broadcast));
  if (!entry.label.empty()) m.text(IFA_LABEL, entry.label);
  transact(m, addressStep("add", entry));
}

void Rtnetlink::deleteAddress(const AddressEntry &entry) {
  Message m(RTM_DELADDR, NLM_F_ACK);
  m.family(addressHeader(entry));
  // Broadcast and label are not sent; the link index in the header and the local address pick the
  // entry.
  m.u32(IFA_LOCAL, htonl(entry.address));
  transact(m, addressStep("delete", entry));
}

std::vector<Link> Rtnetlink::links() {
  Message m(RTM_GETLINK, NLM_F_DUMP);
  m.family(linkHeader(0, std::nullopt));
  std::vector<std::string> dump;
  transact(m, "list links", &dump);
  std::vector<Link> out;
  for (const std::string &bytes : dump) {
    auto *h = reinterpret_cast<const nlmsghdr *>(bytes.data());
    if (h->nlmsg_type != RTM_NEWLINK) continue;
    auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
    // Added before its attributes are read, so one the kernel leaves out keeps its default, such
    // as master 0.
    Link &link = out.emplace_back();
    link.index = info->ifi_index;
    link.flags = info->ifi_flags;
    forEachAttribute(reinterpret_cast<const char *>(IFLA_RTA(info)), IFLA_PAYLOAD(h),
                     [&](unsigned type, const char *data, size_t length) {
                       if (type == IFLA_IFNAME) link.name = textOf(data, length);
                       // The size check protects the 6-byte array; a link with a hardware address
                       // of another length keeps zeros.
                       if (type == IFLA_ADDRESS && length == link.mac.size()) std::memcpy(link.mac.data(), data, length);
                       if (type == IFLA_MASTER && length == 4) link.master = static_cast<int>(u32Of(data));
                       if (type == IFLA_LINKINFO)
                         forEachAttribute(data, length, [&](unsigned inner, const char *d, size_t l) {
                           // The kind sits one level deeper, inside the link info, and stays empty
                           // for links that report none.
                           if (inner == IFLA_INFO_KIND) link.kind = textOf(d, l);
                         });
                     });
  }
  return out;
}

// Lists every link and compares names. The temporary list lives until the loop ends, so the match
// can be moved out of it.
std::optional<Link> Rtnetlink::link(const std::string &name) {
  for (Link &l : links())
    if (l.name == name) return std::move(l);
  return std::nullopt;
}

std::vector<AddressEntry> Rtnetlink::addresses() {
  Message m(RTM_GETADDR, NLM_F_DUMP);
  ifaddrmsg request{};
  request.ifa_family = AF_INET;
  m.family(request);
  std::vector<std::string> dump;
  transact(m, "list addresses", &dump);
  std::vector<AddressEntry> out;
  for (const std::string &bytes : dump) {
    auto *h = reinterpret_cast<const nlmsghdr *>(bytes.data());
    if (h->nlmsg_type != RTM_NEWADDR) continue;
    auto *info = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
    // Keeps other families out, whatever the dump returns.
    if (info->ifa_family != AF_INET) continue;
    AddressEntry &entry = out.emplace_back();
    entry.index = static_cast<int>(info->ifa_index);
    entry.prefix = info->ifa_prefixlen;
    entry.secondary = info->ifa_flags & IFA_F_SECONDARY;
    std::optional<uint32_t> local, address;
    forEachAttribute(reinterpret_cast<const char *>(IFA_RTA(info)), IFA_PAYLOAD(h),
                     [&](unsigned type, const char *data, size_t length) {
                       // The length is checked before u32Of() reads its 4 bytes.
                       if (length == 4 && type == IFA_LOCAL) local = ntohl(u32Of(data));
                       if (length == 4 && type == IFA_ADDRESS) address = ntohl(u32Of(data));
                       if (length == 4 && type == IFA_BROADCAST) entry.broadcast = ntohl(u32Of(data));
                       if (type == IFA_LABEL) entry.label = textOf(data, length);
                     });
    // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL the link's own, so
    // the local one wins when both came. Chosen after the loop, so their order does not matter.
    entry.address = local.value_or(address.value_or(0));
  }
  return out;
}

// Binding to the groups starts the notifications. Earlier changes are not told, so list links and
// addresses after making the monitor, not before.
RtnetlinkMonitor::RtnetlinkMonitor(Fd socket) : socket_(std::move(socket)) {
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
  if (::bind(socket_.get(), reinterpret_cast<sockaddr *>(&groups), sizeof groups) != 0)
    throw NetError("bind to link and address notifications", errno);
  // The flags already set are kept. drain() needs the non-blocking mode, or its last recv() would
  // wait for the next change.
  const int flags = ::fcntl(socket_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    throw NetError("make notifications non-blocking", errno);
}

// Reads on after the first change found, so that a burst of notifications is answered with a
// single true.
bool RtnetlinkMonitor::drain() {
  bool changed = false;
  alignas(nlmsghdr) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // An empty queue ends here with EAGAIN. After ENOBUFS the call returns true at once, and
    // whatever still waits is left for the next call.
    if (n < 0) return changed || errno == ENOBUFS;  // ENOBUFS: notifications were lost
    if (n == 0) return changed;
    auto *h = reinterpret_cast<nlmsghdr *>(buffer);
    for (auto left = static_cast<unsigned>(n); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      const auto type = h->nlmsg_type;
      if (type == RTM_NEWLINK || type == RTM_DELLINK || type == RTM_NEWADDR || type == RTM_DELADDR) changed = true;
    }
  }
}

}  // namespace dorv_net
