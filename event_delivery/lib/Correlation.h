#pragma once
/* State correlation: a send handle may give its events to an outside state correlator that
 * runs in a Java virtual machine (CorrelationJvm.cpp). A build without a JDK carries no
 * virtual machine (Correlation.cpp): correlation is refused at handle creation, as when the
 * machine's library cannot be loaded. */
#ifdef __cplusplus
extern "C" {
#endif

typedef struct mok_handle mok_handle;

/* 1 when the virtual machine runs for the handle; here 0, with its messages. */
int init_jvm(mok_handle *handle);
int init_state_correlator(mok_handle *handle, char *configuration);
int correlate_event(mok_handle *handle, const char *event);
int delete_state_correlator(mok_handle *handle);
int destroy_jvm(mok_handle *handle);

#ifdef __cplusplus
}
#endif
