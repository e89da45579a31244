#pragma once
// Options, flags and answer records of the WQT client. The records are what response
// objects hand out (getResponse, getEvent, ...) and what the blocking mc_*_bp_1 calls
// return; every record begins with its error, mc_errnum_t. Text and value pointers in a
// record belong to the response (or blocking answer) that handed it out and stay valid
// until that is deleted (freed with mc_free_response_1).
#include <cstdint>
#include <ctime>

#include "platform/base/ResourceHandle.h"
#include "platform/base/Values.h"

class RMACSessionV1;

// Session options (RMACSessionV1 constructor).
//   MC_SESSION_OPTS_LOCAL_SCOPE (0x1): the session serves the resources of its own node
//     only (with a host: of that node).
//   MC_SESSION_OPTS_DM_SCOPE (0x2): peer-domain scope; requests reach the resources of
//     every node of the domain, routed by dorvd. The daemons' own sessions use 2.
//   MC_SESSION_OPTS_IP_AUTHENTICATION (0x400): the session to another node is opened by
//     address and authenticated as the calling program (dorvd checks the peer's
//     credentials); 0x401 is the short-lived session to one other node.
enum : uint32_t {
  MC_SESSION_OPTS_NONE = 0x0,
  MC_SESSION_OPTS_LOCAL_SCOPE = 0x1,
  MC_SESSION_OPTS_DM_SCOPE = 0x2,
  MC_SESSION_OPTS_IP_AUTHENTICATION = 0x400,
};

enum rmac_trace_level_t { RMAC_TRACE_LEVEL_NONE = 0, RMAC_TRACE_LEVEL_FYI = 1, RMAC_TRACE_LEVEL_DETAIL = 2 };

enum : uint32_t { MC_CMD_GRP_OPTS_NONE = 0 };

// The most commands one group holds.
inline constexpr uint32_t MC_CMD_GRP_MAX_COMMANDS = 65535;

enum : uint32_t { MC_OFFLINE_OPTS_NONE = 0, MC_OFFLINE_OPTS_FAILED = 1 };

enum : uint32_t { MC_QDEF_OPTS_NONE = 0, MC_QDEF_OPTS_NODSCRP = 1 };

// Event registration options: with MC_REG_OPTS_IMMED_EVAL every resource that matches at
// registration is reported at once (MC_EVENT_IMMED_EVAL).
enum : uint32_t { MC_REG_OPTS_NONE = 0, MC_REG_OPTS_IMMED_EVAL = 2 };

typedef uint32_t mc_event_flags_t;
enum : uint32_t {
  MC_EVENT_RE_ARM = 1,
  MC_EVENT_EXPR_FALSE = 2,
  MC_EVENT_IMMED_EVAL = 4,
  MC_EVENT_REFRESH = 8,
  MC_EVENT_MISSING_PATTR = 16,
  MC_EVENT_UNASSIGN = 32,
  MC_EVENT_UNASSIGN_UNDEF = 64,
  MC_EVENT_UNASSIGN_NO_MATCH = 128,
  MC_EVENT_UNASSIGN_NO_GROUP = 256,
  MC_EVENT_QUERY_EVENT = 512,
  MC_EVENT_ASSIGN_RESOURCE = 1024,
  MC_EVENT_ASSIGN_NEW_RESOURCE = 2048,
};

typedef uint32_t mc_rsrc_class_props_t;
enum : uint32_t {
  MC_RSRC_CLASS_HAS_CTRL_INTERFACE = 0x4,
  MC_RSRC_CLASS_SUPPORTS_MOVE = 0x200,
  MC_RSRC_CLASS_MTYPE_SUBDIVIDED = 0x2000,
  MC_RSRC_CLASS_MTYPE_CENTRALIZED = 0x4000,
  MC_RSRC_CLASS_MTYPE_GLOBALIZED = 0x8000,
};

typedef uint32_t mc_registration_id_t;

struct mc_errnum_t {
  uint32_t mc_errnum;   // 0 on success, else an error number of WqtErrors.h
  char *mc_ffdc_id;     // first-failure id, or null
  char *mc_error_msg;   // what went wrong; "" on success
  zv_value_t *mc_args;  // the message's inserts (none are given: null)
  uint32_t mc_arg_count;
};

struct mc_attribute_t {
  char *mc_at_name;
  int32_t mc_at_id;
  zv_data_type_t mc_at_dtype;
  zv_value_t mc_at_value;
};

// Online, offline, reset, validation, undefine and set answers: one per resource.
struct mc_rsrc_hndl_rsp_t {
  mc_errnum_t mc_error;
  zv_resource_handle_t mc_rsrc_hndl;
};

struct mc_define_rsp_t {
  mc_errnum_t mc_error;
  char *mc_class_name;
  zv_resource_handle_t mc_rsrc_hndl;  // the new resource
};

struct mc_reg_rsp_t {
  mc_errnum_t mc_error;
  mc_registration_id_t mc_registration_id;
};

struct mc_unreg_rsp_t {
  mc_errnum_t mc_error;
  mc_registration_id_t mc_registration_id;
};

struct mc_event_2_t {
  mc_errnum_t mc_error;
  mc_event_flags_t mc_event_flags;
  struct timespec mc_timestamp;
  zv_resource_handle_t mc_rsrc_hndl;
  mc_attribute_t *mc_attrs;
  uint32_t mc_attr_count;
  char *mc_node_name;
};

// Persistent attributes of one resource (queries by handle and by select string).
struct mc_query_rsp_t {
  mc_errnum_t mc_error;
  zv_resource_handle_t mc_rsrc_hndl;
  mc_attribute_t *mc_attrs;
  uint32_t mc_attr_count;
};

// Persistent class attributes.
struct mc_class_query_rsp_1_t {
  mc_errnum_t mc_error;
  char *mc_class_name;
  mc_attribute_t *mc_attrs;
  uint32_t mc_attr_count;
};

// Definition of one persistent or dynamic attribute.
struct mc_qdef_pattr_rsp_t {
  mc_errnum_t mc_error;
  char *mc_program_name;
  int32_t mc_attribute_id;
  zv_data_type_t mc_data_type;
  uint32_t mc_properties;
};
typedef mc_qdef_pattr_rsp_t mc_qdef_dattr_rsp_t;

struct mc_qdef_rsrc_class_rsp_t {
  mc_errnum_t mc_error;
  char *mc_class_name;
  wqt_resource_class_id_t mc_class_id;
  mc_rsrc_class_props_t mc_properties;
};

struct mc_enumerate_rsp_t {
  mc_errnum_t mc_error;
  zv_resource_handle_t *mc_rsrc_hndls;
  uint32_t mc_count;
};

// Class and resource actions: the action's output as structured data (null for none).
struct mc_class_action_rsp_t {
  mc_errnum_t mc_error;
  char *mc_class_name;
  zv_structured_data_t *mc_data;
};

struct mc_action_rsp_t {
  mc_errnum_t mc_error;
  zv_resource_handle_t mc_rsrc_hndl;
  zv_structured_data_t *mc_data;
};

typedef RMACSessionV1 *mc_sess_hndl_t;
