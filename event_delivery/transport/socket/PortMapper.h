#pragma once
/* The ONC RPC portmapper (program 100000, version 2, over UDP): the port of a target's
 * event server (GETPORT), and the registration of this process's receivers with the local
 * portmapper (SET and UNSET). The RPC database gives program numbers by service name. */
#include <netinet/in.h>

#include "event_delivery/transport/socket/SocketTarget.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MOK_DEFAULT_PROGRAM = 100033057, MOK_PORTMAPPER_PORT = 111, MOK_RPC_BUFFER = 400 };
extern const char MOK_DEFAULT_SERVICE[];

/* The port the portmapper is asked on: 111. Tests redirect it to a portmapper of their own;
 * 0 restores 111. */
void mok_set_portmapper_port(unsigned short port);
unsigned short mok_portmapper_port(void);

/* The RPC database's program number of a service name: 1 when found. */
int mok_rpc_number(const char *name, long *number);

/* The port (network order) of the target's server, 0 when none. */
unsigned short mok_get_port_for_target(Target_t *target);
unsigned short mok_get_port(in_addr_t address);
/* GETPORT at the portmapper of the address: the port in host order, or 0. */
unsigned short mok_pmap_getport(struct sockaddr_in *address, unsigned long program, unsigned long version,
                                unsigned int protocol);
/* Registration with the local portmapper: 1 done, 0 not. */
int mok_pmap_set(unsigned long program, unsigned long version, unsigned int protocol, unsigned short port);
int mok_pmap_unset(unsigned long program, unsigned long version);

#ifdef __cplusplus
}
#endif
