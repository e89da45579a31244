// The portmapper client over libtirpc's UDP client with an explicit address, so that the
// port it is asked on can be redirected by tests.
#include "event_delivery/transport/socket/PortMapper.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <rpc/rpc.h>
// after rpc.h, which defines what it uses
#include <rpc/pmap_prot.h>

#include <atomic>
#include <cerrno>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/Diagnostics.h"

namespace {

// Lookups and registrations both end in callPortMapper, which makes one UDP call and returns its
// status with the error detail. A lookup for a target first settles the program and version in
// programOf, then asks the portmapper at the target's address. A registration goes to the loopback
// address instead and reduces the reply to 1 or 0. Ports stay in host order up to
// mok_get_port_for_target, which converts its result to network order. The port setting is the one
// piece of state kept here.
constexpr const char *MODULE = "ed_socket_t";
constexpr int REGISTRATION_TRY_SECONDS = 1, REGISTRATION_TOTAL_SECONDS = 5;

std::atomic<unsigned short> gPortMapperPort{MOK_PORTMAPPER_PORT};

// When no client could be created, error stays zeroed and only status tells of the failure.
struct CallResult {
  enum clnt_stat status;
  struct rpc_err error;
};

// One call of a portmapper procedure at address: the call's status.
template <class Result>
CallResult callPortMapper(in_addr_t address, unsigned long procedure, struct pmap &mapping, xdrproc_t decode,
                          Result &result, struct timeval perTry, struct timeval total) {
  struct sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = address;
  at.sin_port = htons(mok_portmapper_port());
  // RPC_ANYSOCK makes the library open its own socket, which clnt_destroy closes again.
  int socket = RPC_ANYSOCK;
  CLIENT *client = clntudp_bufcreate(&at, PMAPPROG, PMAPVERS, perTry, &socket, MOK_RPC_BUFFER, MOK_RPC_BUFFER);
  if (!client) return CallResult{RPC_SYSTEMERROR, {}};
  CallResult outcome{};
  // A call broken off by a signal is issued again, each time with the full total timeout.
  do outcome.status = clnt_call(client, procedure, reinterpret_cast<xdrproc_t>(xdr_pmap), reinterpret_cast<char *>(&mapping),
                                decode, reinterpret_cast<char *>(&result), total);
  while (outcome.status == RPC_INTR);
  // The error detail lives in the client, so it has to be copied out before clnt_destroy.
  clnt_geterr(client, &outcome.error);
  clnt_destroy(client);
  return outcome;
}

// The program and version to ask for: the database entry of the service name (or
// "mok_server"), else the configured number or 100033057.
void programOf(const Target_t *target, long &program, long &version) {
  const char *service = target->pm_name && *target->pm_name ? target->pm_name : MOK_DEFAULT_SERVICE;
  ED_TRACE(ED_TR1, MODULE, "getrpcbyname [%s]", service);
  long number = 0;
  if (mok_rpc_number(service, &number)) {
    program = number;
    version = 1;
    return;
  }
  // A version counts only beside a number: pm_number 300000 with pm_version 2 gives 300000 version
  // 2, while pm_number 0 with pm_version 2 gives 100033057 version 1.
  program = target->pm_number ? target->pm_number : long{MOK_DEFAULT_PROGRAM};
  version = target->pm_number && target->pm_version ? target->pm_version : 1;
}

bool_t decodeBool(XDR *xdrs, bool_t *value) { return xdr_bool(xdrs, value); }

int registration(unsigned long procedure, unsigned long program, unsigned long version, unsigned int protocol,
                 unsigned short port) {
  struct pmap mapping {program, version, protocol, port};
  bool_t done = FALSE;
  CallResult outcome = callPortMapper(htonl(INADDR_LOOPBACK), procedure, mapping,
                                      reinterpret_cast<xdrproc_t>(decodeBool), done, {REGISTRATION_TRY_SECONDS, 0},
                                      {REGISTRATION_TOTAL_SECONDS, 0});
  // A completed call is not enough: the portmapper answers FALSE when it refuses the change, and
  // that also yields 0.
  return outcome.status == RPC_SUCCESS && done ? 1 : 0;
}

}  // namespace

extern "C" {

const char MOK_DEFAULT_SERVICE[] = "mok_server";

// Because 0 is mapped to 111, the stored port is never 0, a value with which clntudp_bufcreate
// would look the port up itself.
void mok_set_portmapper_port(unsigned short port) { gPortMapperPort = port ? port : static_cast<unsigned short>(MOK_PORTMAPPER_PORT); }

unsigned short mok_portmapper_port(void) { return gPortMapperPort; }

int mok_rpc_number(const char *name, long *number) {
  struct rpcent entry {}, *found = nullptr;
  char buffer[1024];
  ED_TRACE(ED_TR1, MODULE, "rpc:get name [%s]", name);
  int rc;
  do {
    // errno is cleared on each round so that an old EINTR cannot keep the loop running after a
    // plain "not found".
    errno = 0;
    rc = getrpcbyname_r(name, &entry, buffer, sizeof buffer, &found);
  } while (!found && (rc == EINTR || errno == EINTR));
  // On a miss *number is left untouched, so callers must go by the return value.
  if (!found) return 0;
  *number = found->r_number;
  return 1;
}

unsigned short mok_pmap_getport(struct sockaddr_in *address, unsigned long program, unsigned long version,
                                unsigned int protocol) {
  struct pmap mapping {program, version, protocol, 0};
  unsigned short port = 0;
  const struct timeval perTry = {GETPORT_TIMEOUT_SECONDS, GETPORT_TIMEOUT_USEC};
  const struct timeval total = {GETPORT_TOTAL_TIMEOUT_SECONDS, GETPORT_TOTAL_TIMEOUT_USEC};
  CallResult outcome = callPortMapper(address->sin_addr.s_addr, PMAPPROC_GETPORT, mapping,
                                      reinterpret_cast<xdrproc_t>(xdr_u_short), port, perTry, total);
  if (outcome.status != RPC_SUCCESS) {
    // The outcome is left in rpc_createerr, so a caller that gets 0 can tell a failed call from a
    // program that is not registered.
    rpc_createerr.cf_stat = RPC_PMAPFAILURE;
    rpc_createerr.cf_error = outcome.error;
    port = 0;
  } else if (!port) {
    // The call succeeded but returned port 0, which is how GETPORT reports an unknown program.
    rpc_createerr.cf_stat = RPC_PROGNOTREGISTERED;
  }
  address->sin_port = 0;
  return port;
}

unsigned short mok_get_port_for_target(Target_t *target) {
  if (!target) return 0;
  long program = 0, version = 0;
  programOf(target, program, version);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = target->address;
  ED_TRACE(ED_TR1, MODULE, "pmap_getport [%ld]v%ld", program, version);
  ED_TRACE(ED_TR1, MODULE, "calling mok_pmap_getport");
  unsigned short port = mok_pmap_getport(&address, static_cast<unsigned long>(program),
                                         static_cast<unsigned long>(version), IPPROTO_TCP);
  ED_TRACE(ED_TR1, MODULE, "PortMapper [%d]", port);
  // Port 5000 (0x1388) has the bytes 13 88 in memory after this, ready for sin_port; 0 stays 0 and
  // still means none.
  return htons(port);
}

unsigned short mok_get_port(in_addr_t address) {
  elog("mok_get_port()");
  // The zeroed target has no service name and no number, so programOf uses the default service and
  // then the default program.
  Target_t target{};
  target.address = address;
  return mok_get_port_for_target(&target);
}

int mok_pmap_set(unsigned long program, unsigned long version, unsigned int protocol, unsigned short port) {
  return registration(PMAPPROC_SET, program, version, protocol, port);
}

// Protocol and port are sent as 0 because UNSET goes by program and version alone.
int mok_pmap_unset(unsigned long program, unsigned long version) {
  return registration(PMAPPROC_UNSET, program, version, 0, 0);
}

}  // extern "C"
