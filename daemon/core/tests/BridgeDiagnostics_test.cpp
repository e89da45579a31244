// The engine bridge as the daemon's source of diagnostic reports: reports by name and by
// object reach request 777's answer, and a refused work item answers nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/core/internal/BridgeDiagnostics.h"
#include "daemon/core/internal/DiagnosticsRequest.h"

namespace {

class QuietHost : public BridgeHost {
 public:
  void log(const char *) override {}
  void eventlog(const char *) override {}
  void clusterIsEmpty(uint32_t) override {}
};

class BridgeDiagnosticsTest : public ::testing::Test {
 protected:
  BridgeDiagnosticsTest() { installBridgeDiagnostics(&bridge); }
  ~BridgeDiagnosticsTest() override { installBridgeDiagnostics(nullptr); }

  std::vector<std::string> ask(const std::string &query) {
    std::vector<std::string> replies;
    DiagnosticsContext context;
    context.isMaster = true;
    context.engineReady = true;
    context.findByHandle = [](const zv_resource_handle_t &) { return nullptr; };
    context.reply = [&](const std::string &piece) { replies.push_back(piece); };
    answerDiagnostics(context, query.data(), static_cast<int>(query.size()));
    return replies;
  }

  QuietHost host;
  TOLVA_KARV bridge{&host};
};

// An engine without its program knows no resource yet.
TEST_F(BridgeDiagnosticsTest, ReportsComeFromTheEngine) {
  EXPECT_EQ(ask("Cluster/vars"), (std::vector<std::string>{"Query resource [Cluster/vars]\n",
                                                           "Resource: Cluster\n\n  Not loaded into the KARVE.\n"}));
  EXPECT_EQ(engineDiagnostics().forName(std::string(256, 'n')), "Resource name longer than 255 charcaters!\n");
  EXPECT_EQ(engineDiagnostics().forObject(nullptr), "Null resource passed as a parameter!\n");
}

TEST_F(BridgeDiagnosticsTest, ARefusedWorkItemAnswersNothingAndAnUninstalledBridgeIsNotAsked) {
  const std::vector<unsigned char> tooShort(8, 0);
  std::string reply = "old";
  EXPECT_EQ(engineDiagnostics().executeWorkitem(tooShort.data(), static_cast<uint32_t>(tooShort.size()), reply),
            RC_NOGO);
  EXPECT_EQ(reply, "");
  installBridgeDiagnostics(nullptr);
  EXPECT_EQ(engineDiagnostics().forName("Cluster/all"), DIAGNOSTICS_NOT_SET_UP);
}

// A source whose bridge is gone is not asked.
TEST(BridgeDiagnostics, ABridgeThatIsGoneIsNotAsked) {
  QuietHost host;
  auto bridge = std::make_unique<TOLVA_KARV>(&host);
  installBridgeDiagnostics(bridge.get());
  EXPECT_EQ(engineDiagnostics().forName("Cluster"), "Resource: Cluster\n\n  Not loaded into the KARVE.\n");
  bridge.reset();
  EXPECT_EQ(engineDiagnostics().forName("Cluster"), DIAGNOSTICS_NOT_SET_UP);
  EXPECT_EQ(engineDiagnostics().forObject(nullptr), DIAGNOSTICS_NOT_SET_UP);
  std::string reply;
  const unsigned char bytes[32] = {};
  EXPECT_EQ(engineDiagnostics().executeWorkitem(bytes, sizeof bytes, reply), RC_NOGO);
  installBridgeDiagnostics(nullptr);
}

}  // namespace
