#pragma once
/* The resource handle: the 20-byte name of one resource of the cluster, and the helpers that
 * read it. C interface, usable from C and C++.
 *
 * Layout (host byte order):
 *   header    u16  bit 0x4000 set: a fixed resource (bound to one node); the low bits carry
 *                  the handle format version (ZV_RH_VERSION)
 *   class_id  u16  the resource class
 *   id[0..3]  u32  the resource's identity within its class
 *
 * A fixed resource carries the 64-bit id of its node in id[0] (high 32 bits) and id[1]
 * (low 32 bits); id[2] and id[3] tell the resources of one class on that node apart. A
 * floating or concurrent resource uses all four words for its identity.
 *
 * Two handles name the same resource when their class ids and four id words are equal; the
 * header describes the resource and takes no part in the comparison.
 *
 * The invalid handle (cu_ptr_invld_rsrc_hndl_1) has header 0x3fff, class id 0xffff and all
 * id words 0xffffffff: read as one 32-bit word, its header and class id give low 16 bits
 * 0x3fff and high 16 bits 0xffff, which is how "no resource" is recognised in handle slots.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zv_resource_handle {
  uint16_t header;
  uint16_t class_id;
  uint32_t id[4];
} zv_resource_handle_t;

typedef uint16_t wqt_resource_class_id_t;

enum {
  ZV_RH_FIXED = 0x4000,        /* header bit of a fixed resource */
  ZV_RH_VERSION = 0x0001,      /* handle format version in the low header bits */
  ZV_RH_INVALID_HEADER = 0x3fff,
  ZV_RH_INVALID_CLASS = 0xffff
};

/* The handle that names no resource. */
extern const zv_resource_handle_t *const cu_ptr_invld_rsrc_hndl_1;

/* 1 when both handles name the same resource, else 0 (also when either is null). */
int cu_rsrcs_are_same_1(const zv_resource_handle_t *a, const zv_resource_handle_t *b);

/* The class id of the handle (0xffff for a null handle, as for the invalid one). */
wqt_resource_class_id_t cu_get_resource_class_id_1(const zv_resource_handle_t *handle);

/* 1 for a fixed resource, else 0 (also for a null handle). */
int cu_rsrc_is_fixed_1(const zv_resource_handle_t *handle);

/* The node id of a fixed resource into *node_id: 0, or 22 (EINVAL) with *node_id 0 when the
 * handle is null, invalid or not fixed. */
int cu_get_resource_node_id_1(const zv_resource_handle_t *handle, uint64_t *node_id);

/* Builds a handle of the layout above: a fixed resource of `node_id` (with `serial` in
 * id[2] and id[3]), or with fixed 0 a floating or concurrent one whose identity is
 * `node_id` and `serial` in the four words. */
void cu_make_rsrc_hndl_1(wqt_resource_class_id_t class_id, int fixed, uint64_t node_id,
                         uint64_t serial, zv_resource_handle_t *handle);

#ifdef __cplusplus
}
#endif
