#pragma once
// The definitions accepted while the configuration is being replaced, and the peer control
// points made for the replace client. The new configuration exists meanwhile only as rows
// queued in the lead's open update, so each definition is recorded here, one map per kind
// keyed by name, to check later definitions of the same replacement against it and to list
// and address it. A record keeps the whole row its define queued.
//
// Records and peer lists name their control points by handle: the framework may already
// have destroyed one (an aborted update that had applied its row) or may hold it for a
// committed row. At removal the owner of the control points (the class control points)
// finds each one again and deletes only those whose handle has no committed row.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/base/CuError.h"
#include "platform/base/ResourceHandle.h"
#include "platform/base/ThreadSafety.h"
#include "platform/rmf/RMValues.h"

enum MapEntity : int { EQMAP = 0, RGMAP = 1, MRMAP = 2, RLMAP = 3 };
inline constexpr int MAP_ENTITIES = 4;

// One definition accepted in the replacement.
struct ReplaceInfo {
  zv_resource_handle_t rh{};
  std::string name;
  dorv_rmf2v::RMAttrList row;  // the row the define queued, handle and variety included
};

// Deletes the control point of a handle when no committed row holds it, and reports the
// resource undefined.
class ReplaceRcpOwner {
 public:
  virtual void dropRcp(MapEntity kind, const zv_resource_handle_t &handle) = 0;

 protected:
  ~ReplaceRcpOwner() = default;
};

// What the equivalency check knows of the resource classes (the central object's
// directory and handle checks).
class EquivalencyClasses {
 public:
  // True with the class's id when a resource class of that name is known.
  virtual bool classNamed(const char *className, uint16_t &classId) = 0;
  virtual bool knownClass(uint16_t classId) = 0;
  // True when resources of the class may be members of an equivalency.
  virtual bool memberClassAllowed(uint16_t classId) = 0;

 protected:
  ~EquivalencyClasses() = default;
};

class ReplaceRecords {
 public:
  // The owner of the control points the records name (none: nothing to delete).
  void setRcpOwner(ReplaceRcpOwner *owner);

  // Stores the record under its name; false (nothing stored) when the name is taken.
  bool save(MapEntity kind, ReplaceInfo info);
  // A copy of the record of that name; false when there is none.
  bool findReplaceInfoMap(MapEntity kind, const std::string &name, ReplaceInfo *out);
  // The records of a kind in name order (copies).
  std::vector<ReplaceInfo> enumReplaceInfoMap(MapEntity kind);
  size_t count(MapEntity kind);

  // The checks of a new definition against the records (errors owned by the caller).
  // An equivalency's name, minimum, member class, members or select string and policy.
  cu_error_t *replace_verifyEQ(EquivalencyClasses &classes, const char *name, const char *memberClass,
                               const zv_array_t *members, const char *selectString, uint32_t policy,
                               uint32_t minimum);
  cu_error_t *replace_verifyRG(const char *name);
  cu_error_t *replace_verifyMR(const char *groupName);
  cu_error_t *replace_verifyMRel(const zv_resource_handle_t *source, uint32_t relationship, const char *name);

  // Forgets every record, deleting the control points they name.
  void rmvReplaceInfo();
  // Peer control points, by handle: kept on the replace client, removed together.
  void savePeerRcp(MapEntity kind, const zv_resource_handle_t &handle);
  size_t peerRcpCount();
  void rmvPeerRcps();

 private:
  bool taken(MapEntity kind, const char *name);

  dorv_base::AnnotatedMutex its_Lock;
  ReplaceRcpOwner *its_Owner GUARDED_BY(its_Lock) = nullptr;
  std::map<std::string, ReplaceInfo> mapReplace[MAP_ENTITIES] GUARDED_BY(its_Lock);
  std::vector<zv_resource_handle_t> listPeerRcp[MAP_ENTITIES] GUARDED_BY(its_Lock);
};
