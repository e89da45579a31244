#pragma once
/* Port-range lists: "low-high" pairs and single ports separated by commas, every port from
 * 1024 to 65535, for a server that binds to any port of a list. A list is an array of
 * (low, high) pairs ending with a 0; free it with doFree. */
#ifdef __cplusplus
extern "C" {
#endif

/* The list of a text, or null when the text is no valid list. */
unsigned short *range_new(const char *text);
int range_valid(const char *text);
unsigned short range_first(const unsigned short *list);
/* The port after port in the list, 0 after the last or when port is in no pair. */
unsigned short range_next(const unsigned short *list, unsigned short port);
/* The range list a server with port 0 binds from: none in this system. */
const char *mok_get_port_range(void);

#ifdef __cplusplus
}
#endif
