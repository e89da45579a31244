/*
 * Gives reader tests a fixture that installs a test instruction set and a local factory for
 * InpMsg, hands them one reader with a captured listing, and extracts the fault detail from the
 * last trace line.
 */
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/ZelPart.h"
#include "engine/language/VectorBuilder.h"
#include "engine/language/testing/ReaderDoubles.h"

namespace ZelDataVector::testing {

// A reader set up with the test instruction set and factories, its listing captured.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InpMsg::setInstructionSet(&instructions);
    InpMsg::setLocalProcedureFactory(&localFactory);
    reader.setListing(&listing);
  }
  // The two slots are static and outlive the fixture, whose members they point at, so they are
  // cleared here.
  void TearDown() override {
    InpMsg::setInstructionSet(nullptr);
    InpMsg::setLocalProcedureFactory(nullptr);
  }

  bool read(std::vector<unsigned char> &vector, const char *workItem = "") {
    return reader.preprocess(&context, vector.data(), vector.size(), workItem);
  }
  // The detail of the reader's last fault, from its trace line.
  std::string faultText() const {
    if (context.traces.empty()) return "";
    const std::string &line = context.traces.back();
    // The 4 skips the separator itself: a line ending in " -- WI7: X" yields "WI7: X".
    return line.substr(line.find(" -- ") + 4);
  }

  // Declared first, so it is constructed before the dictionary pointer below is read and destroyed
  // after the reader.
  ZelPart::Structure structurePart;
  ZelImmStr::Dictionary *structureDictionary = ZelGlobDictionary<ZelPart::Structure>::current;
  TestInstructionSet instructions;
  TestFactory localFactory, globalFactory;
  RecordingContext context;
  std::ostringstream listing;
  InpMsg reader{structureDictionary, &globalFactory};
};

using Instruction = VectorBuilder::Instruction;
using Content = VectorBuilder::Content;

}  // namespace ZelDataVector::testing
