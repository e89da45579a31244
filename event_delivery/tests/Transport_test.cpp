// Transport objects: the file transport's writing, appending and reading, and the console.
#include <gtest/gtest.h>

#include <string>

#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/tests/EdHome.h"
#include "event_delivery/transport/TransportController.h"

namespace {

class Transports : public EdHome {
 protected:
  // Mode 0 makes a handle for sending, mode 1 one for receiving. Each call rewrites the same
  // configuration file, so settings from an earlier call do not carry over.
  mok_handle *handle(const std::string &config, int mode = 0) {
    write("/etc/t.conf", "BufferEvents=NO\n" + config);
    return mok_create_handle_c("/etc/t.conf", nullptr, 0, 0, 2, mode);
  }
  // Calls the current transport's send operation directly instead of putting an event, so the
  // bytes reach the file as given and the caller supplies the separator. The handle must have a
  // current transport.
  int send(mok_handle *h, const std::string &bytes) {
    TransportData *data = newTransportData();
    // Copies the bytes into the record, which is why destroyTransportData can free them without
    // touching the caller's string.
    setTransportData_wnull(data, bytes.data(), static_cast<int>(bytes.size()));
    int sent = h->current->send(h->current->info, data);
    destroyTransportData(data);
    return sent;
  }
};

TEST_F(Transports, FileTransportTruncatesOrAppends) {
  // The empty mode leaves the file mode at its default, which replaces the old content; append
  // keeps it in front of the new event.
  for (const char *mode : {"", "c1FileMode=append\n"}) {
    write("out.log", "old;END\n\x01");
    mok_handle *h = handle(std::string("TransportList=t\ntType=FILE\ntChannels=c1\nc1FileName=out.log\n") + mode);
    ASSERT_NE(h, nullptr);
    // Seven characters of "new;END" plus the newline and the separator make 9.
    EXPECT_EQ(send(h, "new;END\n\x01"), 9);
    mok_destroy_handle(h);
    EXPECT_EQ(read("out.log"), *mode ? "old;END\n\x01new;END\n\x01" : "new;END\n\x01") << mode;
  }
}

// Neither configuration names a transport or a file. With ServerLocation the event goes to that
// path; without it, to a file called "transport".
TEST_F(Transports, FileTransportFallsBackToLocationThenTransport) {
  // Makes the directory beforehand, so that the transport only has to create the file in it.
  std::filesystem::create_directories(at("/var/loc"));
  write("/etc/t.conf", "BufferEvents=NO\nTestMode=YES\nServerLocation=/var/loc/f\n");
  mok_handle *h = mok_create_handle_c("/etc/t.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(h, nullptr);
  std::string event = "A;END";
  EXPECT_GT(mok_put_event(h, event.data()), 0);
  mok_destroy_handle(h);
  EXPECT_EQ(read("/var/loc/f"), "A;END\n\x01");
  // Rewrites /etc/t.conf without ServerLocation, which leads to the second fallback.
  h = handle("TestMode=YES\n");
  ASSERT_NE(h, nullptr);
  EXPECT_GT(mok_put_event(h, event.data()), 0);
  mok_destroy_handle(h);
  EXPECT_EQ(read("transport"), "A;END\n\x01");
}

// The last piece, "tail", has no separator in the file and still arrives as an event of its own
// with \x01 added. The fourth receive finds the end of the file and gives nothing.
TEST_F(Transports, FileTransportReadsOneEventPerReceive) {
  write("in.log", "A;n=1;END\n\x01"
                  "B;n=2;END\n\x01"
                  "tail");
  mok_handle *h = handle("TransportList=t\ntType=FILE\ntChannels=c1\nc1FileName=in.log\n", 1);
  ASSERT_NE(h, nullptr);
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) {
    TransportData *data = newTransportData();
    int n = h->current->receive(h->current->info, data);
    got.push_back(n > 0 ? std::string(data->data, n) : "");
    // destroyTransportData leaves raw bytes alone, so they have to be freed first. The raw variant
    // frees only the bytes and keeps the record for the next call.
    if (data->raw) destroyTransportData_raw(data);
    destroyTransportData(data);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"A;n=1;END\n\x01", "B;n=2;END\n\x01", "tail\x01", ""}));
  mok_destroy_handle(h);
}

// newTransport sets no handle, so the send has to manage without one. The null check afterwards
// shows that whatever it used for the write was not left in the transport.
TEST_F(Transports, FileTransportWithoutHandleWritesThroughATemporaryOne) {
  Transport *transport = newTransport();
  setforFileTransport(transport);
  transport->info->channel_count = 0;
  ASSERT_EQ(transport->create(transport->info), TR_OK);
  transport->init(transport->info);
  TransportData *data = newTransportData();
  setTransportData_wnull(data, "A;END\n\x01", 7);
  EXPECT_EQ(transport->send(transport->info, data), 7);
  EXPECT_EQ(transport->handle, nullptr);
  destroyTransportData(data);
  // The file transport's own destroy has to run first, because destroyTransport_t clears the
  // operation table and frees the info.
  transport->destroy(transport->info);
  destroyTransport_t(transport);
  EXPECT_EQ(read("transport"), "A;END\n\x01");
}

// The console's init reports 0, so every put starts it again and names its channel.
TEST_F(Transports, ConsolePrintsWhenAskedExactly) {
  struct Case {
    const char *channel;
    // Size 7 is "A;END" with newline and separator. Lowercase "yes" does not switch the output on,
    // so only the line printed by init appears.
    std::string printed;
  } cases[] = {{"c1ASCII=YES\n", "Working with channel [c1]\nC: Event: [7] [A;END\n\x01]\n"},
               {"c1ASCII=yes\n", "Working with channel [c1]\n"},
               {"c1HEX=YES\n", "Working with channel [c1]\nC\nDumping [7] bytes.\n"}};
  for (const Case &c : cases) {
    mok_handle *h = handle(std::string("TransportList=t\ntType=CONSOLE\ntChannels=c1\nc1Name=C\n") + c.channel);
    ASSERT_NE(h, nullptr);
    std::string event = "A;END";
    // Capturing starts after the handle is made, so the channel line printed at that time is left
    // out and only the one from the put is compared.
    testing::internal::CaptureStdout();
    EXPECT_EQ(mok_put_event(h, event.data()), 7) << c.channel;
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed) << c.channel;
    // The dump's body is not spelled out in the table, so the HEX case is checked by its beginning
    // alone; the other cases must match to the last byte.
    if (c.printed.find("Dumping") == std::string::npos) {
      EXPECT_EQ(printed, c.printed) << c.channel;
    }
    mok_destroy_handle(h);
  }
}

// PVN has a setter, but its operations all return 0, so its send reports no bytes and the put
// fails like the others. The lowercase "file" shows that type names are matched by case.
TEST_F(Transports, TypesWithoutTransportCannotStart) {
  for (const char *type : {"IPC", "file", "SOCKET", "PVN"}) {
    mok_handle *h = handle(std::string("TransportList=t\ntType=") + type + "\n");
    ASSERT_NE(h, nullptr) << type;  // a send handle is made without its primary transport
    std::string event = "A;END";
    EXPECT_EQ(mok_put_event(h, event.data()), -1) << type;
    mok_destroy_handle(h);
  }
}

}  // namespace
