#pragma once
// The group-services side of the test daemon: one provider of a group through dorvd, with
// a receiving thread that follows the membership, votes (CONTINUE in the first phase of a
// message beginning with "2phase", APPROVE otherwise), answers pings and keeps a history
// of what it saw. Each notification is also noted in dorvd's event log, so that tests
// waiting on the log see it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gs/GsTransport.h"
#include "platform/hubclient/HubClient.h"

namespace cluster_test {

class TestMember {
 public:
  // Connects (a second connection beside the request loop's), initialises with the
  // deactivate program, subscribes to host membership and joins `group`.
  TestMember(const std::string &group, uint32_t timeLimitSeconds, uint16_t nodeNumber);
  // The same over a given transport; without `log`, notes go to the history only.
  TestMember(std::unique_ptr<dorv_gs::ClientTransport> transport, std::unique_ptr<dorv_hub::HubClient> log,
             const std::string &group, uint32_t timeLimitSeconds, uint16_t nodeNumber);
  ~TestMember();

  // "provider=<id> leader=<id> members=<id,...> state=<text> joined=<0|1>\n" then the
  // history, one event per line.
  std::string report();
  // Proposals of this member; the answer is the group-services return code.
  int32_t sendMessage(const std::string &text, bool onePhase);
  int32_t changeState(const std::string &text);
  int32_t expel(uint32_t provider);
  int32_t goodbye();

 private:
  int32_t call(dorv_gs::Request request);
  void receiveLoop();
  void handle(const dorv_gscl_V1::ha_gs_notification_t &n);
  void note(const std::string &event);  // under mutex_

  std::unique_ptr<dorv_gs::ClientTransport> transport_;
  std::unique_ptr<dorv_hub::HubClient> log_;  // for notes in dorvd's log
  std::string group_;
  uint32_t timeLimit_;
  uint32_t provider_ = 0;
  std::mutex mutex_;  // guards the view below
  std::vector<uint32_t> members_;
  std::string state_;
  std::string pendingMessage_;  // message of the protocol running
  std::vector<std::string> history_;
  std::thread receiver_;
};

}  // namespace cluster_test
