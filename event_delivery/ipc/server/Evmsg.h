#pragma once
/* Evaluation of a received payload: the leading 0x03 of a UTF-8 payload is removed, any
 * other payload is converted from the default code set to UTF-8, and the payload is split
 * into events ending with 0x01, of which those shorter than 5 bytes are dropped. The
 * evaluations own the payload they are given (allocated with doMalloc): they return it or a
 * new buffer with the kept events back to back and NUL-terminated, or null after freeing
 * everything. */
#ifdef __cplusplus
extern "C" {
#endif

enum { EVMSG_MIN_EVENT = 5, EVMSG_UTF8_MARK = 0x03, EVMSG_SEPARATOR = 0x01 };

/* Removes the mark or converts; the payload may be replaced. */
char *handle_utf8(char *payload, long *length);
char *evmsg_evaluate(char *payload, long length, long maximum, long *out_length);
char *evmsg_evaluate_nobuff(char *payload, long length, long maximum, long *out_length);
/* As evmsg_evaluate, dropping events longer than a non-zero maximum too. */
char *evmsg_evaluate_wb(char *payload, long length, long maximum, long *out_length);
/* 1 (status 2) when some event is longer than a non-zero maximum, else 0 (status 0). */
int evmsg_evaluate_int(const char *payload, long length, long maximum, int *status);
/* Appends bytes to a buffer that grows in blocks of 128 bytes. */
char *append_packet(char *buffer, long *used, long *capacity, const char *bytes, long length);

#ifdef __cplusplus
}
#endif
