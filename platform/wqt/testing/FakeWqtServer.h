#pragma once
// An in-process WQT server for the client's tests: classes and resources held in the
// event evaluator, every request kind answered, events routed to the sessions that
// registered, and hooks to hold answers back, drop them or fail a class.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/wqt/WqtEventEvaluator.h"
#include "platform/wqt/WqtTransport.h"

namespace dorv_wqt {

struct FakeClass {
  WqtClassSchema schema;
  wqt_resource_class_id_t id = 0;
  mc_rsrc_class_props_t properties = MC_RSRC_CLASS_HAS_CTRL_INTERFACE;
  std::vector<WqtAttr> classAttrs;
  std::set<std::string> dynamicAttrs;
  std::set<std::string> actions;
};

// What the server was asked to do (online, offline, reset, actions).
struct FakeOrder {
  WqtRequestKind kind;
  zv_resource_handle_t handle{};
  std::vector<std::string> nodes;
  uint32_t options = 0;
  std::string action;
};

class FakeWqtServer {
 public:
  class Link;

  FakeWqtServer();
  ~FakeWqtServer();

  void addClass(FakeClass cls);
  // Defines a resource as its resource manager reports it; returns its handle.
  zv_resource_handle_t addResource(const std::string &className, const std::string &nodeName,
                                   std::vector<WqtAttr> attrs);
  // A resource manager's report of changed attribute values.
  void report(const zv_resource_handle_t &handle, std::vector<WqtAttr> changed);
  void remove(const zv_resource_handle_t &handle);

  std::unique_ptr<WqtTransport> connect();
  WqtTransportFactory factory();
  std::vector<std::string> hosts() const;

  // Hooks: answers wait until releaseHeld (events too, to keep the order); a class never
  // answers; a class answers online, offline and reset with an error number.
  void holdAnswers(bool hold);
  // Only the answers (and the events they bring) of requests of `kind` wait for releaseHeld.
  void holdAnswersOf(WqtRequestKind kind);
  // Only the answers (and events) of registrations with the event expression `expression`
  // wait for releaseHeld; or they are refused with `errnum` (0: no longer).
  void holdRegistrationsOf(const std::string &expression);
  void refuseRegistrationsOf(const std::string &expression, uint32_t errnum);
  void releaseHeld();
  void silence(const std::string &className);
  void failActions(const std::string &className, uint32_t errnum);
  // Ends every link (the sessions see their connection lost).
  void closeAll();

  std::vector<FakeOrder> orders() const;
  size_t requestCount() const;

 private:
  struct Delivery {
    std::shared_ptr<Link> link;
    bool isEvent;
    uint64_t tag;
    WqtAnswer answer;
    WqtEvent event;
  };
  void serve(Link *link, uint64_t tag, const WqtRequest &request);
  WqtAnswer answerOf(Link *link, const WqtRequest &request, std::vector<WqtEvent> &events,
                     bool &silent);
  const FakeClass *classOf(const zv_resource_handle_t &handle) const;
  void route(std::vector<WqtEvent> &events, std::vector<Delivery> &out);
  void flush(std::vector<Delivery> deliveries);
  void detach(Link *link);

  mutable std::mutex lock_;  // guards everything below
  WqtEventEvaluator evaluator_;
  std::map<std::string, FakeClass> classes_;
  std::map<std::vector<uint32_t>, std::string> resourceClass_;
  uint64_t nextSerial_ = 1;
  mc_registration_id_t nextRegistration_ = 1;
  std::map<mc_registration_id_t, Link *> owners_;
  std::map<Link *, std::weak_ptr<Link>> links_;
  std::vector<std::string> hosts_;
  bool hold_ = false;
  std::deque<Delivery> held_;
  std::set<WqtRequestKind> heldKinds_;
  std::vector<Delivery> heldOfKind_;
  std::set<std::string> heldExpressions_;
  std::map<std::string, uint32_t> refusedExpressions_;
  std::set<std::string> silent_;
  std::map<std::string, uint32_t> failing_;
  std::vector<FakeOrder> orders_;
  size_t requests_ = 0;
};

// The classes of the client's tests: "VEK.Test" (id 0x12; Name, Group, OpState (dynamic),
// ConfigChanged; class attribute Variety 1; actions "Poke"), "VEK.PeerNode" (id 1; class
// attribute QuorumType 0).
void addTestClasses(FakeWqtServer &server);

// A number attribute and a text attribute for tests.
WqtAttr uintAttr(const std::string &name, uint32_t value);
WqtAttr textAttr(const std::string &name, const std::string &value);
uint32_t uintOf(const mc_attribute_t *attrs, uint32_t count, const std::string &name);

}  // namespace dorv_wqt
