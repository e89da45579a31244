#pragma once
// Blocking calls of the WQT client. Each sends one request on the session and waits on the
// calling thread for its answer; they work on any thread, the session's dispatch thread
// and callback threads included. Each returns 0 when the server answered (the answer
// records may still carry errors, one per resource) or the error number that kept it from
// answering (MC_ERR_BAD_ARGUMENT, MC_ERR_SESSION_LOST). An answer handed out is freed with
// mc_free_response_1, and only with it.
#include <cstdint>

#include "platform/wqt/WqtDefs.h"

// Persistent attributes of one resource: the named ones, or all for a count of 0. One
// record.
int mc_query_p_handle_bp_1(mc_sess_hndl_t session, mc_query_rsp_t **response, uint32_t *count,
                           const zv_resource_handle_t *handle, char **attrNames, uint32_t attrCount);

// Persistent attributes of the class's resources that match the select string (all for
// null or empty): one record per resource.
int mc_query_p_select_bp_1(mc_sess_hndl_t session, mc_query_rsp_t **response, uint32_t *count,
                           const char *className, const char *selectString, char **attrNames,
                           uint32_t attrCount);

// Sets persistent attributes of one resource (mc_at_name, mc_at_dtype and mc_at_value of
// each attribute are read). One record.
int mc_set_handle_bp_1(mc_sess_hndl_t session, mc_rsrc_hndl_rsp_t **response, uint32_t *count,
                       const zv_resource_handle_t *handle, const mc_attribute_t *attrs,
                       uint32_t attrCount);

// Sets persistent class attributes of the class (mc_at_name, mc_at_dtype and mc_at_value of
// each attribute are read). One record per attribute refused, none when all were set.
int mc_set_class_bp_1(mc_sess_hndl_t session, mc_rsrc_hndl_rsp_t **response, uint32_t *count,
                      const char *className, const mc_attribute_t *attrs, uint32_t attrCount);

// Handles of the class's resources that match the select string. One record.
int mc_enumerate_resources_bp_1(mc_sess_hndl_t session, mc_enumerate_rsp_t **response,
                                uint32_t *count, const char *className, const char *selectString);

// Frees an answer of the calls above; null and unknown pointers are ignored.
void mc_free_response_1(void *response);
