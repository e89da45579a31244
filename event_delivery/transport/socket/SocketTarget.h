#pragma once
/* Destinations of the socket transport and the host-name functions under them. A target is
 * given by host name (resolved again when a connect to it fails) or by numeric address; its
 * port is configured or asked from the portmapper. Host names resolve through getaddrinfo and
 * getnameinfo (IPv4), which are safe to call from several threads. */
#include <netinet/in.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Target kinds. */
enum { TARGET_NUMERIC = 0, TARGET_NAME = 1, TARGET_UNRESOLVED = 2 };
enum { TARGET_TEXT_SIZE = 1024 };

typedef struct Target_t {
  char *name;      /* the channel's name, or a generated "legacy_NN" or "yrn_target_NN" */
  char *host;      /* as configured: a host name or a dotted address */
  char *canonical; /* from the last resolution */
  in_addr_t address;   /* network order, from the last resolution */
  unsigned short port; /* network order; 0: none yet */
  unsigned char port_given;
  int kind;
  int use_portmapper;
  char *pm_name;   /* RPC service name; none or empty: "mok_server" */
  long pm_number;  /* RPC program; 0: 100033057 */
  long pm_version; /* 0: 1 */
} Target_t;

Target_t *createTarget_t(void);
void destroyTarget_t(Target_t *target);

/* This host's names (owned by the caller) and first address (network order), or null. */
char *getThisHostLongName(in_addr_t *address);
char *getThisHostShortName(in_addr_t *address);
/* This host's first address, kept once found; INADDR_NONE when there is none. */
in_addr_t getThis_address(void);
/* TARGET_NUMERIC for a dotted address, else TARGET_NAME. */
int determine_type(const char *text);
/* Resolves a text: its kind; on success *canonical (replaced, owned) and *address are set. */
int name_resolute(const char *text, char **canonical, in_addr_t *address);
int target_resolute(Target_t *target);
/* 1 when a host name resolves. */
int reachable_host(const char *text);
/* 0 when the name is the target's host, 1 when not. */
int hostcmp(const char *name, const Target_t *target);

/* "%s:%d": dotted address and port. */
char *targetStr(const Target_t *target, char *buffer, size_t size);
/* "%s@%s": name (or "NULL") and dotted address. */
char *host_ip_str(const char *name, in_addr_t address, char *buffer, size_t size);
/* The target's text of at most TARGET_TEXT_SIZE bytes (free it with doFree). */
char *printTarget_str(const Target_t *target);
void printTargett(const Target_t *target, int trace);
void printTarget(const Target_t *target);
void print_target_host(const Target_t *target);

#ifdef __cplusplus
}
#endif
