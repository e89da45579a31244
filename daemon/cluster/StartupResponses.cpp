/*
 * Takes in the answers to the start-up's requests. Class definitions become ClassInfo objects in
 * the directory, and the ids of the daemon's own classes also go to the host by index. The node
 * count goes to the host, with err telling the caller whether to ask again, while a define answer
 * is only traced. A failed record is traced and the return value stays 0, so that value does not
 * show the failure.
 */
#include "daemon/cluster/internal/StartupResponses.h"

#include <cstring>

#include "daemon/cluster/ClusterHost.h"
#include "daemon/cluster/ClassInfoWqt.h"
#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// The daemon's own classes and their index in the central object's class-id table.
const struct {
  const char *name;
  int index;
} ownClasses[] = {{"VEK.ResourceGroup", LISTRG},
                  {"VEK.ManagedResource", LISTMGDRSRC},
                  {"VEK.ManagedRelationship", LISTMGDREL},
                  {"VEK.Equivalency", LISTEQU},
                  {"VEK.TOLVAControl", LISTTOLVACNTRL}};

}  // namespace

// The base class goes through the response first, so the flag is set only once that is done, even
// if single records failed.
int QdefClsResp::processResponse() {
  RMACQdefResClassResponseV1::processResponse();
  its_Host.directory().setHasClsInfo(true);
  return 0;
}

int QdefClsResp::processIndividualResponse(mc_qdef_rsrc_class_rsp_t *record) {
  if (record->mc_error.mc_errnum != 0) {
    traceInfo(1, "QdefClsResp::processIndividualResponse() error 0x%x: %s", record->mc_error.mc_errnum,
              record->mc_error.mc_error_msg ? record->mc_error.mc_error_msg : "");
    return 0;
  }
  // A null name becomes an empty string, so strcmp and the map insertion get a valid pointer; it
  // matches none of the own classes.
  const char *name = record->mc_class_name ? record->mc_class_name : "";
  // A class already known (a second reading) keeps its information.
  ObjectDirectory &directory = its_Host.directory();
  if (directory.getClsInfo(record->mc_class_id) != nullptr) return 0;
  auto *info = new ClassInfo(record->mc_class_id, record->mc_properties, name, &directory);
  for (const auto &own : ownClasses) {
    if (std::strcmp(name, own.name) != 0) continue;
    its_Host.setTOLVAclass(own.index, record->mc_class_id);
    info->setMyClass(true);
  }
  // One ClassInfo is entered under two keys, id and name, so code that frees the entries has to
  // release it once only.
  directory.mapInsert(record->mc_class_id, info);
  directory.mapInsert(name, info);
  traceInfo(1, "QdefClsResp::processIndividualResponse() class id %u properties 0x%x name %s", record->mc_class_id,
            record->mc_properties, name);
  return 0;
}

int NodeCntResp::processResponse() {
  const auto *records = static_cast<mc_enumerate_rsp_t *>(getResponse());
  for (uint32_t i = 0; records != nullptr && i < getResponseCount(); ++i) {
    // A failed record sets err even beside a good one: with a count of 3 and an error,
    // setNodeCnt(3) runs, yet TOLVA::getNodeCnt asks again.
    if (records[i].mc_error.mc_errnum == 0) {
      its_Host.setNodeCnt(static_cast<int>(records[i].mc_count));
    } else {
      traceInfo(1, "NodeCntResp::processResponse() error 0x%x: %s", records[i].mc_error.mc_errnum,
                records[i].mc_error.mc_error_msg ? records[i].mc_error.mc_error_msg : "");
      err = true;
    }
  }
  if (records == nullptr) err = true;
  return 0;
}

int DefResp::processIndividualResponse(mc_define_rsp_t *record) {
  if (record->mc_error.mc_errnum == 0) {
    const zv_resource_handle_t &h = record->mc_rsrc_hndl;
    traceInfo(1, "DefResp::processIndividualResponse() class %s handle 0x%x:0x%x:0x%x:0x%x:0x%x:0x%x",
              record->mc_class_name ? record->mc_class_name : "", h.header, h.class_id, h.id[0], h.id[1], h.id[2],
              h.id[3]);
  } else {
    traceInfo(1, "DefResp::processIndividualResponse() error 0x%x: %s", record->mc_error.mc_errnum,
              record->mc_error.mc_error_msg ? record->mc_error.mc_error_msg : "");
  }
  return 0;
}
