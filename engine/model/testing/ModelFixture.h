#pragma once
// A structure on a virtual clock with a test context, a node root of its own for the
// history file, and helpers that build the model's objects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/model/ZelCorrelationOperators.h"
#include "engine/model/ZelGlobalProcedure.h"
#include "engine/model/ZelResourceTimer.h"
#include "engine/model/ZelResourceTrigger.h"
#include "engine/model/ZelStructure.h"
#include "engine/model/ZelVariableHistoryMap.h"
#include "engine/model/testing/TestBridge.h"
#include "platform/base/NodePath.h"
#include "platform/base/VirtualClock.h"

class ModelFixture : public ::testing::Test {
 protected:
  using Correlation = ZelTrigger::Correlation;

  ModelFixture() {
    char pattern[] = "/tmp/model-test-XXXXXX";
    root = mkdtemp(pattern);
    setenv(dorv_base::NODE_ROOT_ENV, root.c_str(), 1);
    dorv_base::setProcessClock(&clock);
    test_bridge::reset();
    structure = new ZelStructure;
  }
  ~ModelFixture() override {
    keep.clear();
    delete structure;
    dorv_base::setProcessClock(nullptr);
    unsetenv(dorv_base::NODE_ROOT_ENV);
    std::filesystem::remove_all(root);
  }

  ZelImmStr::Handle *name(const char *text) {
    keep.push_back(ZelImmStr(text, structure->dictionary()));
    return keep.back().getHandle();
  }
  ZelResource *resource(const char *id) { return structure->createResource(id); }
  ZelGlobalProcedure *procedure(const char *id, std::uint32_t rank = 0) {
    ZelDataVector::ProcedureImage image;
    image.strId = id;
    auto *created = new ZelGlobalProcedure(nullptr, std::move(image));
    structure->addProcedure(created, rank);
    return created;
  }
  ZelResource::Trigger *trigger(const char *id) { return structure->createTrigger(id, "test trigger"); }
  // A correlation with one operator of the operation over the texts and the constant.
  Correlation *correlation(ZelResource::Trigger *owner, const char *id, Correlation::StateModel model,
                           std::uint32_t operation, const char *left, const char *right, std::uint32_t constant,
                           std::uint32_t rank = 0) {
    Correlation *created = owner->createCorrelation(id, model, rank);
    created->addOperator(operation << 8, left, right, constant, nullptr);
    return created;
  }
  void evaluate(bool endOfWorkItem = false) { structure->evaluate(&context, endOfWorkItem ? 1 : 0); }
  std::uint32_t value(ZelResource *on, const char *variable) { return on->getVariable(variable); }
  // "procedure@resource" for every run, in order.
  std::vector<std::string> runs() {
    std::vector<std::string> out;
    for (const auto &[procedureId, resourceId] : context.runs) out.push_back(procedureId + "@" + resourceId);
    context.runs.clear();
    return out;
  }
  void advance(std::chrono::milliseconds step) { clock.advance(step); }

  std::string root;
  dorv_base::VirtualClock clock;
  // Per-work-item sets (selections, the loop check) come from the thread's request part.
  ZelPart::Request requestPart;
  ZelStructure *structure = nullptr;
  TestContext context;
  std::vector<ZelImmStr> keep;
};
