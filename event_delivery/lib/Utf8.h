#pragma once
/* UTF-8 and the server's encoding: the code sets of a handle and the conversions of event
 * texts between the local code set, UTF-8 (marked by a leading 0x03 when sent) and the code
 * set of an older server. New texts are freed with doFree. */
#include "event_delivery/codeset/CodeSet.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mok_handle mok_handle;

enum { UTF8_MARK = 0x03 };

int mok_utf8_init(mok_handle *handle);
void mok_utf8_cleanup(mok_handle *handle);
/* The process's local code set, made once (null: the code-set services' default). */
ors_cs *mok_process_local_cs(void);

char *mok_to_utf8_l(const char *text, long length, ors_cs *cs, long *converted);
char *mok_to_utf8(const char *text, ors_cs *cs);
char *mok_prepare_utf8_msg_l(mok_handle *handle, const char *text, long length);
const char *prepare_to_send_utf8_msg(const char *text, long *length, int *allocated, mok_handle *handle);
char *mok_to_server_encoding_l(mok_handle *handle, const char *text, long length);
char *mok_to_server_encoding(mok_handle *handle, const char *text);
char *mok_prepend_utf8byte_tomsg_l(const char *text, long length);
const char *mok_prepend_utf8_byte_to_msg_l(const char *text, long length);
const char *mok_prepend_utf8_byte_to_msg(const char *text);
char *mok_prep_utf8_msg(mok_handle *handle, const char *text);
char *mok_prep_utf8_msg_l(mok_handle *handle, const char *text, long length);

#ifdef __cplusplus
}
#endif
