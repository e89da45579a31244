#pragma once
/* States that resources report through WQT: operational state, resource type, move states
 * and health. C interface. */

#ifdef __cplusplus
extern "C" {
#endif

/* Operational state. A resource in manual mode reports its state with
 * WQT_OPSTATE_MANUAL_MODE added; mask it off to read the state itself. */
typedef enum wqt_opstate {
  WQT_OPSTATE_UNKNOWN = 0,
  WQT_OPSTATE_ONLINE = 1,
  WQT_OPSTATE_OFFLINE = 2,
  WQT_OPSTATE_FAILED_OFFLINE = 3,
  WQT_OPSTATE_STUCK_ONLINE = 4,
  WQT_OPSTATE_PENDING_ONLINE = 5,
  WQT_OPSTATE_PENDING_OFFLINE = 6,
  WQT_OPSTATE_MIXED = 7,
  WQT_OPSTATE_INELIGIBLE = 8,
  WQT_OPSTATE_MANUAL_MODE = 128
} wqt_opstate_t;

/* How a resource is bound to nodes. */
typedef enum wqt_resource_type {
  WQT_TYPE_FIXED = 0,      /* on one node */
  WQT_TYPE_FLOATING = 1,   /* on one node at a time, any of several */
  WQT_TYPE_CONCURRENT = 2  /* on several nodes at once */
} wqt_resource_type_t;

/* Move state of a resource as the platform reports it. */
typedef enum zv_movestate {
  ZV_MOVESTATE_NONE = 0,
  ZV_MOVESTATE_PREPARING = 1,
  ZV_MOVESTATE_READY = 2,
  ZV_MOVESTATE_FAILED = 3,
  ZV_MOVESTATE_ENDING = 4,
  ZV_MOVESTATE_UNKNOWN = 99,       /* supported, but not known yet */
  ZV_MOVESTATE_NOTSUPPORTED = 999  /* the class has no move protocol */
} zv_movestate_t;

/* Move state as a resource manager keeps it for its resources. */
typedef enum wqt_movestate {
  WQT_MOVESTATE_NONE = 0,
  WQT_MOVESTATE_PREPARE = 1,
  WQT_MOVESTATE_READY = 2,
  WQT_MOVESTATE_FAILED = 3,
  WQT_MOVESTATE_ENDING = 4
} wqt_movestate_t;

/* Health of a resource. */
typedef enum wqt_healthstate {
  WQT_HEALTHSTATE_UNDEFINED = 0,
  WQT_HEALTHSTATE_SYSTEMGONE = 1,
  WQT_HEALTHSTATE_UNKNOWN = 2,
  WQT_HEALTHSTATE_NOTAPPLICABLE = 4,
  WQT_HEALTHSTATE_NORMAL = 20,
  WQT_HEALTHSTATE_WARNING = 30,
  WQT_HEALTHSTATE_MINOR = 40,
  WQT_HEALTHSTATE_CRITICAL = 50,
  WQT_HEALTHSTATE_FATAL = 60
} wqt_healthstate_t;

#ifdef __cplusplus
}
#endif
