// The configuration file: its syntax, the buffer settings, the keys and their lookups, and the
// transport and channel definitions.
#include <gtest/gtest.h>

#include <string>

#include "event_delivery/lib/AgentConfig.h"
#include "event_delivery/lib/ClientInterface.h"
#include "event_delivery/tests/EdHome.h"

namespace {

// Checks how configuration text becomes settings, along two paths. Tests of single keys go through
// load(), which makes the text the global configuration and works out its buffer fields; they end
// with ac_destroy. Tests of transports, channels and diagnostics write a file and create a whole
// handle from it, which mok_destroy_handle ends. Complaints about bad input are read from stderr,
// so the capture has to start before the text is loaded or the handle created.
class AgentConfig : public EdHome {
 protected:
  // Reads the text as the process-wide configuration, with its buffer settings.
  agent_config *load(const std::string &text) {
    write("/etc/mokad.conf", text);
    EXPECT_EQ(common_agent_init("/etc/mokad.conf", nullptr), 0);
    // The caller must pass this pointer to ac_destroy; load() keeps no copy to free later.
    agent_config *config = ac_global();
    mok_buffer_init(config);
    return config;
  }
};

// The empty text gives the defaults. "abc" is no number and leaves 4096, while numbers too large
// are capped. shrink_size is raised to event_max_size when it would be smaller, as in the rows
// with 2147483647 and with BufEvtShrinkSize=1. BufEvtMaxSize counts units of 1024 bytes: 16 gives
// 16384, and the cap 2147482624 is 2097151 * 1024, the largest such multiple an int holds.
TEST_F(AgentConfig, BufferSettingsFollowTheirKeys) {
  struct Case {
    const char *text;
    int do_buffer, persistence, event_max_size, max_size, shrink_size, flush_rate;
  } cases[] = {
      {"", 1, 1, 4096, 65536, 8192, 0},
      {"BufferEvents=NO\n", 0, 0, 4096, 65536, 8192, 0},
      {"BufferEvents=memory_only\n", 1, 0, 4096, 65536, 8192, 0},
      {"BufferEvents=Yesterday\n", 1, 1, 4096, 65536, 8192, 0},
      {"EventMaxSize=abc\n", 1, 1, 4096, 65536, 8192, 0},
      {"EventMaxSize=99999999999\n", 1, 1, 2147483647, 65536, 2147483647, 0},
      {"BufEvtShrinkSize=1\nEventMaxSize=4096\n", 1, 1, 4096, 65536, 4096, 0},
      {"BufEvtMaxSize=16\nBufferFlushRate=30\n", 1, 1, 4096, 16384, 8192, 30},
      {"BufEvtMaxSize=99999999\n", 1, 1, 4096, 2147482624, 8192, 0},
      {"BufferFlushRate=70000\n", 1, 1, 4096, 65536, 8192, 32767},
  };
  for (const Case &c : cases) {
    agent_config *config = load(c.text);
    EXPECT_EQ(config->do_buffer, c.do_buffer) << c.text;
    EXPECT_EQ(config->persistence, c.persistence) << c.text;
    EXPECT_EQ(config->event_max_size, c.event_max_size) << c.text;
    EXPECT_EQ(config->max_size, c.max_size) << c.text;
    EXPECT_EQ(config->shrink_size, c.shrink_size) << c.text;
    EXPECT_EQ(config->flush_rate, c.flush_rate) << c.text;
    ac_destroy(config);
  }
}

// Blanks before the key and at the end of the line are dropped, but those around "=" belong to the
// key and the value. "  Key = value  " is therefore found as "Key " with " value", and "Key" finds
// nothing.
TEST_F(AgentConfig, LinesKeepTheirBlanksAndTheFirstValueWins) {
  agent_config *config = load("# comment\n\n  Key = value  \nDup=first\nDup=second\nLong=" + std::string(5000, 'x') +
                              "\nEmpty=\n");
  EXPECT_STREQ(agent_getenv(config, "Key "), " value");
  EXPECT_EQ(agent_getenv(config, "Key"), nullptr);
  EXPECT_STREQ(agent_getenv(config, "Dup"), "first");
  EXPECT_EQ(std::string(agent_getenv(config, "Long")).size(), 5000u);
  // A key without a value gives an empty string, which callers can tell from the null of an absent
  // key.
  EXPECT_STREQ(agent_getenv(config, "Empty"), "");
  // Unlike a second line in the file, a later set replaces the value. Null removes the key, and
  // the ignored "second" does not come back.
  ac_set_key_value(config, "Dup", "third");
  EXPECT_STREQ(agent_getenv(config, "Dup"), "third");
  ac_set_key_value(config, "Dup", nullptr);
  EXPECT_EQ(agent_getenv(config, "Dup"), nullptr);
  ac_destroy(config);
}

TEST_F(AgentConfig, SyntaxErrorsNameTheirLine) {
  testing::internal::CaptureStderr();
  agent_config *config = load("A=1\nB=2\njunk\n=nokey\nPreFilter:Source=a;x\nFilter:Klass=Foo\n");
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("syntax error in configuration file, line 3 ignored"), std::string::npos) << errors;
  EXPECT_NE(errors.find("syntax error in configuration file, line 4 ignored"), std::string::npos) << errors;
  EXPECT_NE(errors.find("syntax error in PreFilter, line 5 ignored"), std::string::npos) << errors;
  EXPECT_NE(errors.find("syntax error in configuration file, line 6 ignored"), std::string::npos) << errors;
  EXPECT_STREQ(agent_getenv(config, "B"), "2");
  ac_destroy(config);
}

TEST_F(AgentConfig, UnusableFilesAreReported) {
  // The directory and the FIFO exist, so they get past the stat and are refused for their type.
  // Opening a FIFO to read could otherwise block until a writer came.
  std::filesystem::create_directories(at("/etc/dir.conf"));
  mkfifo(at("/etc/fifo.conf").c_str(), 0600);
  struct Case {
    const char *path;
    const char *message;
  } cases[] = {{"/etc/absent.conf", "stat failed"},
               {"/etc/dir.conf", "/etc/dir.conf: Not a regular file"},
               {"/etc/fifo.conf", "/etc/fifo.conf: Not a regular file"}};
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(common_agent_init(c.path, nullptr), 1) << c.path;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.path;
  }
}

TEST_F(AgentConfig, GetportKeysSetGlobalsOnly) {
  agent_config *config = load("getport_timeout_seconds=3\ngetport_total_timeout_usec=7\neipc_verify_portmapper=YES\n");
  EXPECT_EQ(GETPORT_TIMEOUT_SECONDS, 3);
  EXPECT_EQ(GETPORT_TOTAL_TIMEOUT_USEC, 7);
  EXPECT_EQ(EIPC_VERIFY_PORTMAPPER, 1);
  // These keys go straight to the process globals and are not kept as entries, so a lookup finds
  // nothing.
  EXPECT_EQ(agent_getenv(config, "getport_timeout_seconds"), nullptr);
  ac_destroy(config);
  // The globals outlive the configuration object, so they are put back by hand for the tests that
  // follow in this process.
  GETPORT_TIMEOUT_SECONDS = 0;
  GETPORT_TOTAL_TIMEOUT_USEC = 50000;
  EIPC_VERIFY_PORTMAPPER = 0;
}

// The configured value is upper-cased and compared only over the length of the wanted text, so
// "Yes" and "YESTERDAY" both match "YES".
TEST_F(AgentConfig, MatchComparesAnUpperCasedPrefix) {
  agent_config *config = load("A=yes\nB=Yes\nC=YESTERDAY\nD=no\n");
  for (const char *key : {"A", "B", "C"}) EXPECT_EQ(agent_match(config, key, "YES"), 1) << key;
  EXPECT_EQ(agent_match(config, "D", "YES"), 0);
  // An empty wanted text matches any value, but the key must exist: E is absent and gives 0, D
  // gives 1.
  EXPECT_EQ(agent_match(config, "E", ""), 0);
  EXPECT_EQ(agent_match(config, "D", ""), 1);
  ac_destroy(config);
}

TEST_F(AgentConfig, TransportAndChannelDefinitions) {
  write("/etc/h.conf",
        "TransportList= t1 , t2\nt1Type=FILE\nt1Channels=c1, c2\nt1RetryInterval=5\nt1RetryCount=2\n"
        "t2Type=ipc\nc1FileName=/x\nc1Name=N\nc1HEX=YES\nBufferEvents=NO\nServerLocation=a,b\n");
  mok_handle *handle = mok_create_handle_c("/etc/h.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->transport_count, 2);
  EXPECT_STREQ(handle->transport_ids[1], "t2");
  EXPECT_EQ(handle->location_count, 2);
  // t1RetryInterval=5 belongs to t1 alone; the handle's own interval keeps its default.
  EXPECT_EQ(handle->retry_interval, 120);
  TransportDefinition *t1 = getTransportDefinition(handle, "t1");
  EXPECT_EQ(t1->type, TT_FILE);
  ASSERT_EQ(t1->channel_count, 2);
  EXPECT_STREQ(t1->channel_ids[1], "c2");
  EXPECT_EQ(t1->retry_interval, 5);
  EXPECT_EQ(t1->retry_count, 2);
  TransportDefinition *t2 = getTransportDefinition(handle, "t2");
  EXPECT_EQ(t2->type, 0);  // type names compare exactly
  ChannelDefinition *c1 = getChannelDefinition(handle, "c1");
  // The entries are the keys that start with "c1", in file order and without that prefix:
  // c1FileName is stored as FileName.
  ASSERT_EQ(c1->entries->count, 3);
  EXPECT_STREQ(static_cast<ac_entry *>(c1->entries->items[0])->key, "FileName");
  EXPECT_STREQ(static_cast<ac_entry *>(c1->entries->items[1])->key, "Name");
  EXPECT_STREQ(getChannelValue(c1, "HEX"), "YES");
  destroyTransportDefinition(t1);
  destroyTransportDefinition(t2);
  destroyChannelDefinition(c1);
  EXPECT_STREQ(transportToString(TT_CONSOLE), "CONSOLE");
  EXPECT_STREQ(transportToString(9), "unknown");
  mok_destroy_handle(handle);
}

// Without a TransportList the handle gets the legacy socket transport. TestMode=yes puts the
// system file transport in place even of a list that is given.
TEST_F(AgentConfig, HandlesFallBackToTheirDefaultTransports) {
  struct Case {
    const char *text;
    const char *transport;
    const char *type;
  } cases[] = {{"BufferEvents=NO\n", "_yrnlegacy_tr", "SOCKET"},
               {"BufferEvents=NO\nTestMode=yes\nTransportList=t1\n", "_yrnsys_tr", "FILE"}};
  for (const Case &c : cases) {
    write("/etc/h.conf", c.text);
    mok_handle *handle = mok_create_handle_c("/etc/h.conf", nullptr, 0, 0, 2, 0);
    ASSERT_NE(handle, nullptr) << c.text;
    ASSERT_EQ(handle->transport_count, 1);
    EXPECT_STREQ(handle->transport_ids[0], c.transport);
    EXPECT_STREQ(mok_agent_getenv_r(handle, (std::string(c.transport) + "Type").c_str()), c.type);
    mok_destroy_handle(handle);
  }
  // A list that is present but names nothing is an error, not a reason to use the default
  // transport.
  write("/etc/h.conf", "BufferEvents=NO\nTransportList= , \n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(mok_create_handle_c("/etc/h.conf", nullptr, 0, 0, 2, 0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("evaluate_transport_list ERROR"), std::string::npos);
}

TEST_F(AgentConfig, DiagnosticsConfigurationComesFromItsKeyOnly) {
  std::filesystem::create_directories(at("/var/log"));
  write(".ed_diag_config", "Highest_level trace2\nmok_ed ed_agent_comm trace2 /var/log/planted.log\n");
  write("/var/log/planted.log", "keep\n");
  write("/etc/h.conf", "BufferEvents=NO\n");
  mok_handle *handle = mok_create_handle_c("/etc/h.conf", nullptr, 0, 0, 2, 0);
  ASSERT_NE(handle, nullptr);
  mok_destroy_handle(handle);
  EXPECT_EQ(read("/var/log/planted.log"), "keep\n");
}

TEST_F(AgentConfig, ListingShowsKeysAndFilters) {
  agent_config *config = load("Key=value\nFilter:Class=Foo;sev=re:'HI'\n");
  testing::internal::CaptureStdout();
  mok_agent_listenv_r(config, "TITLE");
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("\nTITLE-----\n"), std::string::npos);
  EXPECT_NE(text.find("[000]  Key=value"), std::string::npos);
  // The condition sev=re:'HI' is held as a regular expression, so its plain value shows as NULL
  // and the pattern stands under r.
  EXPECT_NE(text.find("filter [01.01]  n:[sev] v:[NULL] r:[HI] e:[SET]"), std::string::npos) << text;
  ac_destroy(config);
}

}  // namespace
