#pragma once
/* The event-integration client interface: client handles made from a configuration file,
 * events submitted on send handles and received on receive handles. Events are texts
 * "Class;slot=value;...;END", delivered as UTF-8 ending with ";END", a newline and 0x01. */
#include "event_delivery/lib/MokHandle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last error: 48 when the configuration could not be read, else a status code. */
extern int mok_errno;

/* Handle status bits and the codes reported when one is missing. */
enum {
  HC_PTHC_ALLOC = 0x001,
  HC_C_CONTROLLER = 0x004,
  HC_COMMON_AGENT = 0x008,
  HC_T_LIST = 0x020,
  HC_T_CONTROLLER = 0x040,
  HC_JVM = 0x080,
  HC_STATE_CORRELATOR = 0x100,
  HC_PROCESSES = 0x200,
  HC_T_PRIMARY = 0x400
};
enum {
  MOK_ERR_NO_PRIMARY = 820,
  MOK_ERR_ALLOC = 821,
  MOK_ERR_PROCESSES = 822,
  MOK_ERR_CACHE = 823,
  MOK_ERR_CONFIG = 824,
  MOK_ERR_T_LIST = 825,
  MOK_ERR_T_CONTROLLER = 826,
  MOK_ERR_JVM = 827,
  MOK_ERR_READ_CONFIG = 48
};
/* Receive statuses. */
enum { MOK_GOT_EVENT = 0, MOK_NO_EVENT = 4 };

mok_handle *mok_create_handle_c(const char *config, const char *location, int port, int reserved,
                                int connection_mode, int delivery_mode);
int mok_put_event(mok_handle *handle, char *event);
int mok_destroy_handle(mok_handle *handle);
int mok_agent_init(const char *config);

mok_handle *mok_create_handle_r(const char *config, const char *location, int port, int reserved,
                                int connection_mode);
mok_handle *mok_create_handle_rcv(const char *config, const char *location, int port, int reserved,
                                  int connection_mode);
mok_handle *mok_create_handle_receive_r(const char *config, const char *location, int port, int reserved,
                                        int connection_mode);
mok_handle *mok_create_YRN_handle(const char *config, int reserved, int delivery_mode);
mok_handle *universal_mok_create_handle_r(const char *config, const char *location, int port, int reserved,
                                          int connection_mode, int type);

int mok_put_event_l(mok_handle *handle, char *event);
int universal_mok_put_event_l(mok_handle *handle, const char *event, long length);
/* Returns the length of the received event in *event (free it with doFree), or 0. */
int mok_get_event(mok_handle *handle, char **event);
char *universal_mok_get_event(mok_handle *handle, int count, int *status, int *length);
char *mok_receive_event(mok_handle *handle);
char *mok_get_events(mok_handle *handle, int count, int *status);
char *mok_get_event_package(mok_handle *handle, int count, int *status);
char *mok_get_event_list(mok_handle *handle, int count, int *status);
int mok_register_callback(mok_handle *handle, mok_callback callback);
int universal_mok_register_callback(mok_handle *handle, mok_callback callback);
int mok_get_event_notify(void);
int mok_flushing_cache(mok_handle *handle);
int mok_agent_initialize(const char *config);
int mok_method_agent_init(const char *config);
int mok_put_event_to_location(void);
int universal_mok_connection_status(mok_handle *handle);
int universal_mok_is_secure(mok_handle *handle);
int mok_is_secure(void);
int universal_mok_handle_disconnect(mok_handle *handle);
int universal_mok_destroy_handle(mok_handle *handle);
int ed_start(mok_handle *handle);
int ed_commit(mok_handle *handle);
void ed_Log(const char *level, const char *text1, const char *text2);
int universal_wrapper_thread_delay(void);
int universal_wrapper_timeout(void);
int wrapper_thread_delay(void);
int wrapper_timeout(void);
long universal_get_common_part(long value);

/* Normalises an event to end with ";END", a newline and 0x01: a new text, or null when it
 * needs nothing. */
char *mok_normalize_msg(const char *text, long length, long *normalised_length);

/* The event manager of a handle. */
event_manager *em_create(mok_handle *handle, int cached);
void em_destroy(event_manager *manager);
int em_call_api(mok_handle *handle, const char *event, int length);
int em_put_cache_f(mok_handle *handle, const char *text, int length);
char *em_get_cache_f(mok_handle *handle, int size, int *length);

/* Splitting buffers of 0x01-separated events. */
int ed_scan(int ignored, char *buffer, int end, int start, char **event, int *length);
int ed_scanner(int ignored, char *buffer, int end, int start, char **event, int *length);
int ed_scan_n(const char *text, int n);
int ed_scan_for_n(const char *text, int count, int n, const char **event, int *length);
char *ed_scan_get_n(const char *text, int count, int n, int *length);

#ifdef __cplusplus
}
#endif
