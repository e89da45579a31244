// stopqel: the deactivate program group services runs on a node whose daemon the group
// expelled. It asks the node's subsystem controller to end that daemon abnormally, so that
// the controller restarts it.
//
//   stopqel <flag>          (flag "EXPEL" when run for an expulsion)
//
// The node and the daemon come from the environment dorvd gives it (HubEnv.h).
#include <cstdlib>
#include <iostream>

#include "platform/hubclient/HubClient.h"
#include "platform/hubclient/HubEnv.h"
#include "platform/hubclient/HubError.h"
#include "platform/hubclient/Wire.h"

using namespace dorv_hub;

int main(int argc, char **argv) {
  const char *socket = std::getenv(HUB_SOCKET_ENV);
  const char *node = std::getenv(NODE_NAME_ENV);
  const char *program = std::getenv(PROGRAM_ENV);
  if (argc != 2 || !socket || !node || !program) {
    std::cerr << "usage: stopqel <flag>, run by group services with the node's environment\n";
    return 2;
  }
  try {
    auto hub = HubClient::connectAsClient(socket, node, "stopqel");
    hub->request(CHANNEL_CONTROL, CONTROL_ABORT_DAEMON, WireWriter().str(node).str(program).take());
  } catch (const HubError &e) {
    std::cerr << "stopqel " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
