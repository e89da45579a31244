/*
 * Tests that keeping texts between writes changes nothing a reader can see. One test sends the
 * same steps to two resources, through setVar on one and karve's setters on the other, and
 * compares number and text after every step. The other interns a list of texts twice through
 * ZelKeptTexts, compares each handle with the dictionary's own, then releases and expects the
 * dictionary to find none of them.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engine/facade/ZelKeptTexts.h"
#include "engine/facade/tests/FacadeFixture.h"

namespace {

// The number and text a resource's variable holds, the text "(null)" for none.
std::string valueOf(ZelResource *resource, const char *name) {
  const ZelImmStr *text = nullptr;
  const std::uint32_t number = resource->getVariable(name, &text);
  // Number 512 with Online reads as "512/Online"; an empty text gives "1/", which stays distinct
  // from no text.
  return std::to_string(number) + "/" + (text != nullptr ? text->getText().c_str() : "(null)");
}

TEST_F(FacadeFixture, VariablesWrittenWithKeptTextsHoldWhatSetVarWrites) {
  defineDaemonPolicy();
  ZelResource *plain = resource("db");
  ZelResource *kept = resource("web");
  ASSERT_TRUE(plain != nullptr && kept != nullptr);
  // One buffer for names and one for texts, rewritten between the steps: the same address
  // with other characters must be written as its new text.
  char name[32];
  char text[32];
  struct Step {
    const char *name;
    long number;
    const char *text;
    bool fixed;
  };
  // Steps of one name build on each other: the same value again, only the number changed, only the
  // text changed, the text taken away.
  const Step steps[] = {
      {"status/reported", 512, "Online", true},
      {"status/reported", 512, "Online", true},
      {"status/reported", 4, "Online", true},
      {"status/reported", 4, "Offline", true},
      {"reported/unknown", 0, "Known status", true},
      {"reported/unknown", 0, nullptr, true},
      {"order/progress", 2, "Return code 0x0", false},
      {"order/progress", 2, "Return code 0x4", false},
      {"order/progress", 0, nullptr, false},
      {"status/move", 1, "", true},
      {"status/move", 1, "Moving", true},
  };
  for (const Step &step : steps) {
    std::strcpy(name, step.name);
    if (step.text != nullptr) std::strcpy(text, step.text);
    const char *value = step.text != nullptr ? text : nullptr;
    plain->setVar(step.name, step.number, step.text);
    if (step.fixed)
      karve->setFixedVariable(*kept, name, step.number, value);
    else
      karve->setVariable(*kept, name, step.number, value);
    EXPECT_EQ(valueOf(kept, step.name), valueOf(plain, step.name))
        << step.name << " " << step.number << " " << (step.text != nullptr ? step.text : "(null)");
  }
}

TEST_F(FacadeFixture, KeptTextsAreAnsweredRightBeyondTheirRoomAndGivenBackOnRelease) {
  ZelImmStr::Dictionary &dictionary = ZelStructure::current->dictionary();
  // More texts than the table has slots, so some are answered through the spare.
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("kept/text/" + std::to_string(i));
  ZelKeptTexts kept(dictionary);
  for (int round = 0; round < 2; ++round) {
    for (const std::string &text : texts) {
      // The spare lives until both checks on the handle are done, and is gone before release, so
      // the last check sees only what kept held.
      ZelImmStr spare;
      ZelImmStr::Handle *handle = kept.intern(text.c_str(), spare);
      // Stops the test here, since the next check reads through the handle.
      ASSERT_NE(handle, nullptr) << text;
      EXPECT_EQ(ZelImmStr::getText(handle).c_str(), text) << "round " << round;
      EXPECT_EQ(handle, dictionary.locateHandle(text.c_str())) << text;
    }
  }
  ZelImmStr spare;
  EXPECT_EQ(kept.intern(nullptr, spare), nullptr);
  EXPECT_TRUE(spare.isNull());
  kept.release();
  for (const std::string &text : texts) EXPECT_EQ(dictionary.locateHandle(text.c_str()), nullptr) << text;
}

}  // namespace
