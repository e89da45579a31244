#pragma once
// The control point of the resource manager "VEK.Ombrel": the daemon's five classes by
// name with the factories of their class control points, the code-set converters between
// the system's code set and UTF-8, the reaction to the framework's asynchronous errors, and
// the owner of the control points the replacement's records and peer lists name.
#include <cstdint>
#include <vector>

#include "daemon/peer/ReplaceRecords.h"
#include "platform/base/CodeSet.h"
#include "platform/rmf/RMHubChannel.h"
#include "platform/rmf/RMRmcp.h"

class OmbrelRmcp : public dorv_rmf2v::RMRmcp, public ReplaceRcpOwner {
 public:
  OmbrelRmcp(const char *name, uint32_t flag);
  ~OmbrelRmcp() override;

  dorv_rmf2v::RMRccp *createRCCP(const char *className, cu_error_t **error) override;
  // A severe error ends the process abnormally so that the daemon is restarted.
  void asyncError(dorv_rmf2v::rm_async_error_level level, int code, cu_error_t *error) override;

  // 0 with *output a new text (free it), 17 when the converter is not open, or the
  // converter's error.
  int convSysToUtf8(const char *input, char **output);
  int convUtf8ToSys(const char *input, char **output);

  // Deletes the handle's control point of the class of that kind unless a committed row
  // holds the handle, and reports the resource undefined.
  void dropRcp(MapEntity kind, const zv_resource_handle_t &handle) override;

 private:
  int convert(cu_iconv_t *converter, const char *input, char **output);

  const char *pLocale = nullptr;
  const char *pCodeset = nullptr;
  cu_iconv_t *pIconvSysToUtf8 = nullptr;
  cu_iconv_t *pIconvUtf8ToSys = nullptr;
};

// One row of the class table: a class name, the factory of its class control point, and
// whether the daemon announces the class to dorvd once its command threads run (a class
// whose own control point does not serve it yet is not announced: no client reaches it).
struct OmbrelClass {
  const char *name;
  dorv_rmf2v::RMRccp *(*factory)(const char *className, uint32_t objectType, OmbrelRmcp *rmcp);
  bool announced;
};
inline constexpr uint32_t numberOfClasses = 5;
extern const OmbrelClass resourceClasses[numberOfClasses];

// The classes the daemon announces, in the table's order; every node holds all their
// resources (the master replicates them), so each is announced for the whole cluster.
std::vector<dorv_rmf2v::RMServedClass> announcedClasses();

// The daemon's resource manager control point.
extern OmbrelRmcp *pRmcp;
