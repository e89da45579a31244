#pragma once
/* The process list of the node. C interface.
 *
 * Inside a simulated node (the node root of the environment is set and not "/"), the list
 * holds only the node's processes: the calling process, and every process whose initial
 * environment (/proc/<pid>/environ) carries the same node root in DORV_NODE_ROOT. The
 * cluster's simulator starts each node's processes with that marker, and children inherit
 * it, so another node's processes are never listed. A node process whose parent is not a
 * process of the node (it was started by the simulator itself, or its parent ended and it
 * was re-parented to the simulator acting as child subreaper, or to init) is listed with
 * parent 1: the node's root, as init is the machine's.
 *
 * Outside a simulated node the list holds every process of the machine, with its real
 * parent. Processes whose files cannot be read (they ended meanwhile, or belong to another
 * user) are left out. */
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cu_proc_info {
  pid_t pid;
  pid_t ppid;
  char *cmdline; /* the arguments joined by blanks; "" for kernel threads */
} cu_proc_info_t;

/* Reads the process list into a new array *procs of *count entries (free it with
 * cu_free_procs_1): 0, or the errno of a process table that cannot be read. */
int cu_get_procs_1(cu_proc_info_t **procs, uint32_t *count);

void cu_free_procs_1(cu_proc_info_t *procs, uint32_t count);

#ifdef __cplusplus
}
#endif
