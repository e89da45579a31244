#pragma once
// A structure on a virtual clock with an updater interpreter and its context, which runs
// the "MAIN" of small programs written in the text form and reads the reply back: its
// return-code rows and the cells of its query tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/language/PCode.h"
#include "engine/language/TableCursor.h"
#include "engine/language/testing/DecodedVector.h"
#include "engine/model/ZelAgentRole.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelStructure.h"
#include "engine/model/testing/TestAgent.h"
#include "engine/model/testing/TestBridge.h"
#include "grindle/codec/TvsCodec.h"
#include "platform/base/NodePath.h"
#include "platform/base/VirtualClock.h"

// A resource that is an agent too, as groups and agent proxies are; its nature is
// "TestAgent".
class TestAgentResource : public ZelResource, public ZelAgent {
 public:
  class Factory : public ZelResource::Factory {
   public:
    explicit Factory(ZelImmStr::Dictionary &dictionary) : ZelResource::Factory("TestAgent", dictionary, &cv_pFactory) {}
    void deleteResource(ZelResource *resource) override { delete static_cast<TestAgentResource *>(resource); }
  };
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  TestAgentResource() : ZelResource(nullptr) {}
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  Link *createLink(RoleLinks *roleLinks, ZelResource *resource) override {
    return TestAgent::cv_factory.newLink(roleLinks, resource);
  }
  const ZelImmStr &getTypeId() const override { return iv_typeId; }
  ZelResource *castToResource() override { return this; }

 private:
  ZelImmStr iv_typeId;
};

// A group type whose groups are test agent resources of the nature "TestGroup".
class TestGroupType : public ZelGroupType {
 public:
  class Group : public TestAgentResource {
   public:
    ZelConfig::Object::Factory *getConfigObjectFactory() const override { return TestGroupType::cv_pFactory; }
    ZelResource *castToResourceGroup() override { return this; }
  };
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  TestGroupType() : ZelGroupType("TestGroup", 99, &cv_pFactory) {}
  ZelResource *createResourceGroup() override { return new Group; }
  void deleteResource(ZelResource *resource) override { delete static_cast<Group *>(resource); }
};

class InterpreterFixture : public ::testing::Test {
 public:
  using Word = ZelDataVector::Word;
  using Rows = std::vector<std::vector<std::string>>;
  struct Report {
    Word code;
    Word reason;
    std::string text;
    bool operator==(const Report &other) const {
      return code == other.code && reason == other.reason && text == other.text;
    }
    friend void PrintTo(const Report &report, std::ostream *os) {
      *os << report.code << "/" << report.reason << " \"" << report.text << "\"";
    }
  };

  InterpreterFixture() {
    char pattern[] = "/tmp/interp-test-XXXXXX";
    root = mkdtemp(pattern);
    setenv(dorv_base::NODE_ROOT_ENV, root.c_str(), 1);
    dorv_base::setProcessClock(&clock);
    test_bridge::reset();
    structure = new ZelStructure;
    agentFactory = std::make_unique<TestAgentResource::Factory>(structure->dictionary());
    ZelPCode::setupExecutive();
    ZelPCode::setupPreprocessor();
    context = std::make_unique<ZelUpdaterInterpreter::Context>(&interpreter);
  }
  ~InterpreterFixture() override {
    context.reset();
    readers.clear();
    keep.clear();
    // The test agents that are left go before their factory.
    for (const std::string &id : agents)
      if (ZelResource *left = structure->locateResource(id.c_str());
          left != nullptr && left->getConfigObjectFactory() == TestAgentResource::cv_pFactory)
        structure->destroyResource(left);
    agentFactory.reset();
    delete structure;
    ZelPCode::cleanupPreprocessor();
    ZelPCode::cleanupExecutive();
    dorv_base::setProcessClock(nullptr);
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(root);
  }

  // Encodes the program, reads it for the context and runs its "MAIN"; false when the
  // vector was refused or has no "MAIN". The reply stays readable until the next run.
  bool run(const std::string &program) {
    vectors.push_back(ZelGrindle::encodeTvs({program, "test.tvs", {}, {}, {}}));
    readers.push_back(std::make_unique<ZelDataVector::InpMsg>(&structure->dictionary(),
                                                              ZelGlobalProcedure::Factory::cv_pProcedureFactory));
    ZelDataVector::InpMsg &reader = *readers.back();
    reader.setListing(nullptr);
    context->reset();
    context->setInpMsg(&reader);
    if (!reader.preprocess(context.get(), vectors.back().data(), vectors.back().size(), "wi")) return false;
    return context->runMain(reader);
  }
  // Runs the body as "MAIN".
  bool runMain(const std::string &body) { return run("procedure MAIN\n" + body + "\nend\n"); }

  ZelDataVector::testing::Decoded reply() {
    ZelDataVector::OutMsg *out = readers.back()->getOutMsg(true);
    if (out == nullptr) return {};
    return ZelDataVector::testing::decode(out->externalizeVector(context->getRetCode(), context->getRetCodeReason()));
  }
  // The cells of the table's rows: each fixed cell, then each block's cells, strings as
  // their texts and numbers in decimal.
  Rows rows(Word tableId) {
    ZelDataVector::testing::Decoded decoded = reply();
    Rows result;
    for (const auto &[layout, sub] : decoded.tables) {
      if (layout.descriptor.uTableId != tableId) continue;
      ZelDataVector::TableCursor cursor(sub, layout, false);
      for (cursor.setToFirstRow(); cursor.isValidRow(); cursor.setToNextRow()) {
        std::vector<std::string> cells;
        auto cell = [&](Word column, Word value) {
          return (column & 1) != 0 ? decoded.texts.at(value) : std::to_string(value);
        };
        for (Word c = 0; c < layout.descriptor.uFixedCount; ++c)
          cells.push_back(cell(cursor.getFixedColumnId(c), cursor.getFixed(c)));
        for (Word b = 0; b < cursor.getBlockCount(); ++b)
          for (Word c = 0; c < layout.descriptor.uBlockCount; ++c)
            cells.push_back(cell(cursor.getBlockColumnId(c), cursor.getBlock(b, c)));
        result.push_back(cells);
      }
    }
    return result;
  }
  unsigned numberOfTables(Word tableId) {
    unsigned count = 0;
    for (const auto &table : reply().tables) count += table.first.descriptor.uTableId == tableId ? 1 : 0;
    return count;
  }
  // The reply's problem rows: code, external reason and the text after "PROBLEM WITH: ".
  std::vector<Report> reports() {
    std::vector<Report> result;
    for (const std::vector<std::string> &row : rows(0x80000401)) {
      const std::string &detail = row.at(textColumn);
      const auto at = detail.find("PROBLEM WITH: ");
      result.push_back({static_cast<Word>(std::stoul(row.at(0))), static_cast<Word>(std::stoul(row.at(1))),
                        at == std::string::npos ? "" : detail.substr(at + 14)});
    }
    return result;
  }

  // The reports in code, reason and text order, for comparing reports about the resources
  // of a selection, which is visited in identity order.
  static std::vector<Report> sorted(std::vector<Report> list) {
    std::sort(list.begin(), list.end(), [](const Report &x, const Report &y) {
      return std::tie(x.code, x.reason, x.text) < std::tie(y.code, y.reason, y.text);
    });
    return list;
  }

  ZelResource *resource(const char *id) { return structure->createResource(id); }
  TestAgentResource *agent(const char *id) {
    auto *created = new TestAgentResource;
    structure->addResource(created, id);
    created->setup();
    agents.push_back(id);
    return created;
  }
  ZelImmStr::Handle *name(const char *text) {
    keep.push_back(ZelImmStr(text, structure->dictionary()));
    return keep.back().getHandle();
  }
  // The ids of the selected resources, sorted.
  std::vector<std::string> selected() const {
    std::vector<std::string> ids;
    context->forEachSelectedResource(
        [](ZelResource *resource, void *data) {
          static_cast<std::vector<std::string> *>(data)->push_back(resource->getId().getText().c_str());
          return 1;
        },
        &ids);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The return-code table's fixed columns come in descriptor order: code, reason, id,
  // instruction number, opcode, name, step, text.
  static constexpr std::size_t textColumn = 7;

  std::string root;
  dorv_base::VirtualClock clock;
  ZelPart::Request requestPart;
  ZelStructure *structure = nullptr;
  std::unique_ptr<TestAgentResource::Factory> agentFactory;
  std::vector<std::string> agents;
  ZelUpdaterInterpreter interpreter;
  std::unique_ptr<ZelUpdaterInterpreter::Context> context;
  std::vector<std::vector<unsigned char>> vectors;
  std::vector<std::unique_ptr<ZelDataVector::InpMsg>> readers;
  std::vector<ZelImmStr> keep;
};
