// The publisher's files and the message catalogues in each node root, and the built-in
// publisher module on a simulated cluster: each row it receives is a line of the cluster's
// event log, sent as a note of the daemon's node.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "event/publisher/PubModule.h"
#include "platform/base/Catalogue.h"
#include "tests/cluster/TestCluster.h"

namespace cluster_test {
namespace {

// What the node's extpublisher writes before its trace file is set up, run with no events
// (so that it ends at once), at most 20 s.
std::string extpublisherOutput(const std::string &root) {
  std::filesystem::create_directories(root + "/etc/Ostrel/mok");
  std::ofstream(root + "/etc/Ostrel/mok/adapter.conf")
      << "TransportList=t\ntType=SOCKET\ntChannels=c\ncServerLocation=127.0.0.1\ncPort=1\ncPortMapper=NO\n"
         "BufferEvents=NO\n";
  const std::string command = "DORV_NODE_ROOT='" + root + "' ORSDIR=/usr/share/dorv/ors timeout 20 '" + root +
                              "/usr/sbin/dorv/bin/extpublisher' /etc/Ostrel/mok/adapter.conf </dev/null 2>&1";
  std::string output;
  if (FILE *program = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, program)) > 0;) output.append(buffer, n);
    EXPECT_EQ(::pclose(program), 0) << output;
  }
  return output;
}

TEST(WqtPublisherLog, RowsBecomeLinesOfTheEventLog) {
  TestCluster cluster(1, "");
  const std::string root = cluster.home() + "/nodes/node1";
  for (const char *file : {"/usr/sbin/dorv/bin/extpublisher", "/usr/sbin/dorv/lib/libWQTPublisher.so",
                           "/usr/sbin/dorv/lib/libMOKPublisher.so", "/usr/share/dorv/ors/codeset/aliases",
                           "/usr/share/dorv/nls/C/VEK.Ombrel.cat", "/usr/share/dorv/nls/C/VEK.Tessik.cat",
                           "/usr/share/dorv/nls/C/VEK.Ninvel.cat", "/usr/share/dorv/nls/C/dorv.rm.cat"})
    EXPECT_TRUE(std::filesystem::exists(root + file)) << file;
  ::setenv("DORV_NODE_ROOT", root.c_str(), 1);
  // The daemon and extpublisher find the publisher's texts in the node's catalogue.
  const std::optional<std::string> started = dorv_base::catalogueText("VEK.Ombrel.cat", 1, 120);
  EXPECT_EQ(started.value_or("").rfind("3174-753 ", 0), 0u) << started.value_or("(no text)");
  EXPECT_EQ(extpublisherOutput(root).find("Message Catalog not found."), std::string::npos);
  ::setenv("DORV_HUB_SOCKET", cluster.socketPath().c_str(), 1);
  ::setenv("DORV_NODE_NAME", "node1", 1);
  ::setenv("DORV_PROGRAM", "VEK.Ombreld", 1);
  PubModule module;
  module.setPublisherName("WQT");
  module.addParam("LIBRARYPATH", "/usr/sbin/dorv/lib/libWQTPublisher.so");  // the node's
  module.initDLL();
  PubData::DVS_Table_Row *row = PubData::createDVSTableRow(PubData::DVS_ATTR_TABLE_SIZE);
  PubData::addCell(row, "cols.EventFamily", 2, nullptr);
  PubData::addCell(row, "cols.EventType", 1, nullptr);
  PubData::addCell(row, "1", 0, "VEK.Test:res1:node1");
  module.publish(row);
  PubData::deleteDVSTableRow(row);
  module.destroyDLL();
  EXPECT_TRUE(cluster.waitUntil([&] {
    return readFile(cluster.home() + "/dorvd.log").find("node1/VEK.Ombreld: event 2/1 1=VEK.Test:res1:node1") !=
           std::string::npos;
  }));
  for (const char *name : {"DORV_NODE_ROOT", "DORV_HUB_SOCKET", "DORV_NODE_NAME", "DORV_PROGRAM"}) ::unsetenv(name);
}

}  // namespace
}  // namespace cluster_test
