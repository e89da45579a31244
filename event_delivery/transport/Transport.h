#pragma once
/* Transport objects: a transport carries a fixed table of operations that the transport
 * controller fills by transport type and then calls without knowing the type. */
#ifdef __cplusplus
extern "C" {
#endif

typedef struct mok_handle mok_handle;
typedef struct TransportInfo TransportInfo;

enum { TD_SEND = 1, TD_RECEIVE = 2 };
/* Results of create, init and open. */
enum { TR_OK = 1, TR_FAILED = 2 };

typedef struct TransportData {
  int size;
  short raw; /* 1: the data belongs to whoever receives the record and is not freed with it */
  int word0, word1;
  int requested;
  char *data;
} TransportData;

typedef int (*TransportOperation)(TransportInfo *info);
typedef int (*TransportDataOperation)(TransportInfo *info, TransportData *data);

typedef struct Transport {
  int live; /* cleared when the transport is destroyed */
  mok_handle *handle;
  TransportInfo *info;
  unsigned type;
  int retry_interval;
  int retry_count;
  TransportOperation init, open, close;
  TransportDataOperation send, receive;
  TransportOperation create, destroy;
  TransportOperation connection_status;
} Transport;

struct TransportInfo {
  void *local; /* the transport kind's own record */
  Transport *transport;
  int delivery_type;
  char *location;
  unsigned short port;
  int reserved;
  int connection_mode;
  int channel_count;
  char **channel_ids;
};

Transport *newTransport(void);
void destroyTransport_t(Transport *transport);
void clearTransport(Transport *transport);
TransportInfo *newTransportInfo(Transport *transport);
void destroyTransportInfo(TransportInfo *info);

TransportData *newTransportData(void);
void setTransportData(TransportData *data, const char *bytes, int size);
void setTransportData_wnull(TransportData *data, const char *bytes, int size);
void setTransportData_raw(TransportData *data, char *bytes, int size);
void destroyTransportData(TransportData *data);
void destroyTransportData_raw(TransportData *data);

/* The operation tables by type. */
typedef void (*TransportSetter)(Transport *transport);
void setforFileTransport(Transport *transport);
void setforConsoleTransport(Transport *transport);
void setforSocketTransport(Transport *transport);
void setforPvnTransport(Transport *transport);
void setforBrqTransport(Transport *transport);
/* The setter of a type (1 to 6), or null. tc_set_transport_setter installs another one and
 * returns the previous: the seam where a transport kind is plugged in. */
TransportSetter tc_transport_setter(unsigned type);
TransportSetter tc_set_transport_setter(unsigned type, TransportSetter setter);

#ifdef __cplusplus
}
#endif
