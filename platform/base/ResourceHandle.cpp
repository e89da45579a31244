/*
 * Builds, compares and takes apart resource handles, plain values of a header, a class id and four
 * 32-bit id words. cu_make_rsrc_hndl_1 packs a node id and a serial number into the words, and
 * cu_get_resource_node_id_1 unpacks the node id, for fixed handles only. The invalid handle is one
 * shared constant, recognised by header and class alone.
 */
#include "platform/base/ResourceHandle.h"

#include <cerrno>

namespace {
const zv_resource_handle_t kInvalidHandle = {
    ZV_RH_INVALID_HEADER, ZV_RH_INVALID_CLASS, {0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu}};

bool is_invalid(const zv_resource_handle_t *h) {
  return h->header == ZV_RH_INVALID_HEADER && h->class_id == ZV_RH_INVALID_CLASS;
}
}  // namespace

extern "C" {

const zv_resource_handle_t *const cu_ptr_invld_rsrc_hndl_1 = &kInvalidHandle;

int cu_rsrcs_are_same_1(const zv_resource_handle_t *a, const zv_resource_handle_t *b) {
  if (!a || !b) return 0;
  // The header is not compared, so handles that differ only in the fixed flag count as the same.
  if (a->class_id != b->class_id) return 0;
  for (int i = 0; i < 4; ++i) {
    if (a->id[i] != b->id[i]) return 0;
  }
  return 1;
}

wqt_resource_class_id_t cu_get_resource_class_id_1(const zv_resource_handle_t *handle) {
  return handle ? handle->class_id : static_cast<wqt_resource_class_id_t>(ZV_RH_INVALID_CLASS);
}

int cu_rsrc_is_fixed_1(const zv_resource_handle_t *handle) {
  // The invalid handle is ruled out first, so that its header bits are not read as flags.
  return handle && !is_invalid(handle) && (handle->header & ZV_RH_FIXED) ? 1 : 0;
}

int cu_get_resource_node_id_1(const zv_resource_handle_t *handle, uint64_t *node_id) {
  if (!node_id) return EINVAL;
  *node_id = 0;
  if (!cu_rsrc_is_fixed_1(handle)) return EINVAL;
  *node_id = (static_cast<uint64_t>(handle->id[0]) << 32) | handle->id[1];
  return 0;
}

void cu_make_rsrc_hndl_1(wqt_resource_class_id_t class_id, int fixed, uint64_t node_id,
                         uint64_t serial, zv_resource_handle_t *handle) {
  handle->header = static_cast<uint16_t>(ZV_RH_VERSION | (fixed ? ZV_RH_FIXED : 0));
  handle->class_id = class_id;
  // High word first: node id 0x100000002 is stored as 1 and 2.
  handle->id[0] = static_cast<uint32_t>(node_id >> 32);
  handle->id[1] = static_cast<uint32_t>(node_id);
  handle->id[2] = static_cast<uint32_t>(serial >> 32);
  handle->id[3] = static_cast<uint32_t>(serial);
}

}  // extern "C"
