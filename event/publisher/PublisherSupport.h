#pragma once
// Messages, trace and error log of the publishing framework and its plug-ins. In the daemon
// they write through the daemon's trace component, catalogue and error log, which the
// daemon hands over with publisher_setHost; without a host, trace and error texts go to
// standard output and messages are the bad-id text.
#include <nl_types.h>
#include <sys/types.h>

#include <functional>

#include "platform/base/CTraceComponent.h"

class PubError;

struct PublisherHost {
  dorv_base::CTraceComponent *trace = nullptr;   // the process's trace component
  std::function<nl_catd()> openCatalogue;        // opens "VEK.Ombrel.cat"; (nl_catd)-1 on failure
  const char *const *texts = nullptr;            // built-in texts of set 1 by number
  int textCount = 0;                             // entries in `texts` (0 is reserved)
  std::function<bool()> sysMsgLogging;           // error-log entries may be written
  // The daemon's error-log writer (log_sysmsg).
  std::function<void(int row, const char *file, int line, const char *version, int kind, const void *detail,
                     int length)>
      sysmsg;
};

void publisher_setHost(PublisherHost host);

// Opens the catalogue; the descriptor, -1 when it cannot be opened.
nl_catd publisher_open_catfile();
// The built-in text n for 0 < n < 178, otherwise "Bad message id for message set Ombrel_set".
const char *publisher_msg(int n);
// The catalogue's text of set 1 number n, with the built-in text as default. The text is
// the catalogue's (or the built-in one) and is not freed by the caller.
const char *publisher_catmsg(int n);
void publisher_trace(const char *text);
// Whether publisher_trace writes anything, so that long trace texts are built only then.
bool publisher_traceOn();
void publisher_syslog(const PubError &error);
void publisher_sysmsg(int row, const char *file, int line, const char *version, int kind, const void *detail,
                      int length, void *last);
// Removes directory + "/" (only when it does not end with one) + name, a system path
// resolved under the node root; nothing when the joined path would exceed 4094 characters
// or climbs out of the root.
void publisher_deleteFile(const char *directory, const char *name);

// Sets up the process's trace file: ends stale copies of the program (below), deletes the
// file `fileName` of "/var/zv/IW/log/mc/VEK.Ombrel" under the node root and makes it the
// trace file, of 256 KiB, at the levels "*:Errors=255,*:Info=1". 0, or -1 when a setting is
// refused. An exception deletes the host's trace component and goes on.
int publisher_trace_init(const char *fileName);
// Deletes the host's trace component, when there is one; the host has none afterwards.
void publisher_trace_destroy();
// Ends stale copies of the calling program: every orphaned process (parent 1 in the node's
// process list) of the caller's user that runs the caller's executable file, each signalled
// once with SIGKILL, and then waits at most 2 s until they are gone. With `list`, it
// receives the ended process ids (free it with free), or null for none; `count` receives
// how many there are.
void publisher_cleanup_threads(pid_t **list, int *count);
