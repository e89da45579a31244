// Subsystem-controller request 777: who may ask, the two ways to name a resource, hostile
// texts, and reports sent in pieces of at most 2048 bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/core/internal/DiagnosticsRequest.h"
#include "daemon/core/internal/EngineDiagnostics.h"
#include "daemon/model/Node.h"

namespace {

// Records what it was asked for, so a test can tell whether a request was taken as a name or as an
// object. The 5000 characters of a name report do not divide evenly by 2048, which gives two full
// pieces and a shorter last one.
class LongReports : public EngineDiagnostics {
 public:
  std::string forName(const std::string &name) override {
    names.push_back(name);
    return std::string(5000, 'r');
  }
  std::string forObject(ResBase *object) override {
    objects.push_back(object);
    return "object report\n";
  }
  std::vector<std::string> names;
  std::vector<ResBase *> objects;
};

struct Answer {
  std::vector<std::string> replies;
  std::vector<zv_resource_handle_t> looked;
};

// Runs one request to its end and returns the replies in the order sent, along with the handles
// that were looked up. The lambdas capture locals by reference, which holds because the context
// does not outlive this call. With the default found of nullptr each lookup fails.
Answer ask(const std::string &text, bool master = true, bool ready = true, ResBase *found = nullptr) {
  Answer answer;
  DiagnosticsContext context;
  context.isMaster = master;
  context.engineReady = ready;
  context.findByHandle = [&](const zv_resource_handle_t &handle) {
    answer.looked.push_back(handle);
    return found;
  };
  context.reply = [&](const std::string &piece) { answer.replies.push_back(piece); };
  answerDiagnostics(context, text.data(), static_cast<int>(text.size()));
  return answer;
}

// Yields a stable, non-null address to compare by identity. No ResBase lives there, so the pointer
// must not be dereferenced; LongReports merely stores it.
ResBase *someObject() {
  static char storage;
  return reinterpret_cast<ResBase *>(&storage);
}

}  // namespace

TEST(DiagnosticsRequest, OnlyTheMasterWithAReadyEngineAnswers) {
  // Comparing the whole vector also proves that a refusal is the sole reply, without the "Query
  // resource" line that opens the other answers.
  EXPECT_EQ(ask("a/b", false).replies, (std::vector<std::string>{"Command can be run only on QEL master node\n"}));
  EXPECT_EQ(ask("a/b", true, false).replies, (std::vector<std::string>{"Engine not ready\n"}));
}

TEST(DiagnosticsRequest, WithoutTheBridgeTheReportSaysSo) {
  Answer a = ask("rg1/ResourceGroup/node1");
  ASSERT_EQ(a.replies.size(), 2u);
  EXPECT_EQ(a.replies[0], "Query resource [rg1/ResourceGroup/node1]\n");
  EXPECT_EQ(a.replies[1], DIAGNOSTICS_NOT_SET_UP);
}

TEST(DiagnosticsRequest, LongReportGoesInPiecesOfAtMost2048Bytes) {
  LongReports reports;
  setEngineDiagnostics(&reports);
  Answer a = ask("rg1/ResourceGroup");
  // The bridge is unset before the first ASSERT, which may leave the test early; otherwise the
  // global would keep pointing to a destroyed local.
  setEngineDiagnostics(nullptr);
  // One line that echoes the request, then 5000 characters as 2048 + 2048 + 904.
  ASSERT_EQ(a.replies.size(), 4u);
  EXPECT_EQ(a.replies[1].size(), 2048u);
  EXPECT_EQ(a.replies[2].size(), 2048u);
  EXPECT_EQ(a.replies[3].size(), 904u);
  EXPECT_EQ(reports.names, (std::vector<std::string>{"rg1/ResourceGroup"}));
}

TEST(DiagnosticsRequest, AHandleIsLookedUpAndItsObjectReported) {
  LongReports reports;
  setEngineDiagnostics(&reports);
  // Six hexadecimal numbers in the order header, class id and the four id words. They are read as
  // hexadecimal without a prefix, so "12" becomes 0x12, which is 18.
  Answer a = ask("4001 1a2b ffffffff 0 12 7", true, true, someObject());
  setEngineDiagnostics(nullptr);
  ASSERT_EQ(a.looked.size(), 1u);
  EXPECT_EQ(a.looked[0].header, 0x4001);
  EXPECT_EQ(a.looked[0].class_id, 0x1a2b);
  EXPECT_EQ(a.looked[0].id[0], 0xffffffffu);
  EXPECT_EQ(a.looked[0].id[2], 0x12u);
  EXPECT_EQ(a.looked[0].id[3], 7u);
  EXPECT_EQ(a.replies.back(), "object report\n");
  EXPECT_EQ(reports.objects, (std::vector<ResBase *>{someObject()}));
}

TEST(DiagnosticsRequest, UnknownOrMalformedHandlesAreNotRecognized) {
  const char *texts[] = {
      "1 2 3 4 5 6",              // well formed, but no such object
      "10000 1 1 1 1 1",          // header beyond 16 bits
      "1 10000 1 1 1 1",          // class id beyond 16 bits
      "1 1 100000000 1 1 1",      // word beyond 32 bits
      "1 1 1 1 1",                // five numbers
      "1 1 1 1 1 1 1",            // seven numbers
      "1 1 1 1 1 zz",             // not hexadecimal
      "",                         // nothing
  };
  for (const char *text : texts) {
    Answer a = ask(text);
    ASSERT_EQ(a.replies.size(), 2u) << text;
    EXPECT_EQ(a.replies[1], "Resource handle not recognized\n") << text;
  }
  // A well-formed handle gets as far as the lookup and fails there, while one with a number out of
  // range is turned down before anything is looked up. The reply is the same for both.
  EXPECT_EQ(ask("1 2 3 4 5 6").looked.size(), 1u);
  EXPECT_TRUE(ask("1 10000 1 1 1 1").looked.empty());
}

TEST(DiagnosticsRequest, TextIsCopiedByItsLength) {
  const char unterminated[] = {'a', '/', 'b'};
  EXPECT_EQ(requestText(unterminated, 3), "a/b");
  // The given length of 8 spans "a/b", the null and "tail", yet the text ends at the first null. A
  // null pointer or a negative length gives an empty text.
  EXPECT_EQ(requestText("a/b\0tail", 8), "a/b");
  EXPECT_EQ(requestText(nullptr, 4), "");
  EXPECT_EQ(requestText("abc", -1), "");
  EXPECT_EQ(replyPieces("").size(), 0u);
  // Exactly 2048 characters make one piece, with no empty piece after it.
  EXPECT_EQ(replyPieces(std::string(2048, 'x')).size(), 1u);
}

// An object found by its handle is held while its report is made, and given back after.
TEST(DiagnosticsRequest, AnObjectFoundByHandleIsHeldForItsReport) {
  TOLVA central;
  TOLVA *const previous = gpTOLVA;
  // An already installed central object is left in place; the earlier pointer is put back at the
  // end in either case.
  if (gpTOLVA == nullptr) gpTOLVA = &central;
  zv_resource_handle_t handle{};
  cu_make_rsrc_hndl_1(0x21, 0, 0, 7, &handle);
  Node *node = new Node(central.modelHost(), "n7", 7, 0x107, &handle, nullptr);
  struct HeldCount : EngineDiagnostics {
    std::string forName(const std::string &) override { return ""; }
    std::string forObject(ResBase *object) override {
      // The count is sampled while the report is being made, because afterwards the reference has
      // been given back and the hold could no longer be seen.
      count = object->getRefCt();
      return "node report\n";
    }
    unsigned count = 0;
  } reports;
  setEngineDiagnostics(&reports);
  const unsigned before = node->getRefCt();
  char text[96];
  // Prints the handle in the same form and order in which the request text is read, so the lookup
  // gets back the handle of this node.
  std::snprintf(text, sizeof text, "%x %x %x %x %x %x", handle.header, handle.class_id, handle.id[0], handle.id[1],
                handle.id[2], handle.id[3]);
  Answer answer;
  DiagnosticsContext context;
  context.isMaster = context.engineReady = true;
  context.findByHandle = [&central](const zv_resource_handle_t &h) { return findDiagnosedObject(central, h); };
  context.releaseFound = releaseDiagnosedObject;
  context.reply = [&](const std::string &piece) { answer.replies.push_back(piece); };
  answerDiagnostics(context, text, static_cast<int>(std::strlen(text)));
  setEngineDiagnostics(nullptr);
  EXPECT_EQ(answer.replies.back(), "node report\n");
  // One more reference during the report than before, and the starting count again afterwards: the
  // lookup takes it and releaseFound returns it.
  EXPECT_EQ(reports.count, before + 1);
  EXPECT_EQ(node->getRefCt(), before);
  node->deleteSelf();
  gpTOLVA = previous;
}
