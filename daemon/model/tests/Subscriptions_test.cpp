// Event subscriptions of model objects: the object keeps copies of the well-formed
// elements only and tells the engine once per change; the initial-event bits taken out of
// an array and put back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "daemon/model/tests/KeptQueue.h"
#include "daemon/model/tests/ModelFixture.h"

namespace {

using Item = KeptQueue::Item;

zv_structured_data_t *sd(std::vector<zv_sd_element_t> elements) {
  zv_structured_data_t *made = cu_new_sd_1(static_cast<uint32_t>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) made->elements[i] = elements[i];
  return made;
}
zv_sd_element_t text(const char *value) { return {ZV_CHAR_PTR, {.text = value != nullptr ? strdup(value) : nullptr}}; }
zv_sd_element_t u32(uint32_t value) { return {ZV_UINT32, {.u32 = value}}; }
zv_sd_element_t u64(uint64_t value) { return {ZV_UINT64, {.u64 = value}}; }

// A subscription array as a registry row or a command may give it, good and bad.
zv_array_t *mixed() {
  zv_array_t *array = cu_new_array_1(6);
  array->elements[0].sd = sd({text("console"), u32(2), u64(5)});
  array->elements[1].sd = sd({text("short"), u32(2)});               // two elements
  array->elements[2].sd = sd({text("typed"), u64(2), u64(1)});       // a family of another type
  array->elements[3].sd = sd({text(nullptr), u32(2), u64(1)});       // a null consumer
  array->elements[4].sd = nullptr;                                   // no element at all
  array->elements[5].sd = sd({text("socket"), u32(7), u64(2), u32(0)});  // a fourth value is left
  return array;
}

class Subscriptions : public ModelFixture {
 protected:
  KeptQueue kept;
};

TEST_F(Subscriptions, OnlyWellFormedElementsAreKeptAndTheEngineHearsOnce) {
  RG *g = group("g");
  kept.taken();
  g->takeModified();
  zv_array_t *given = mixed();
  g->setSubscription(given);
  cu_free_array_1(ZV_SD_PTR_ARRAY, given);  // the object has copies of its own

  const std::vector<ResBase::subscription> stored = g->getSubscriptions();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].Consumer, "console");
  EXPECT_EQ(stored[0].EventFilter, 5u);
  EXPECT_EQ(stored[1].Consumer, "socket");
  EXPECT_EQ(stored[1].EventFamily, 7u);
  EXPECT_EQ(kept.taken(), (std::vector<Item>{{g, MODIFY_ATTRIBUTES, "0"}}));
  EXPECT_EQ(g->takeModified(), 1024);

  zv_array_t *source = mixed();
  zv_array_t *copy = ResBase::copySubscriptionValues(source);
  cu_free_array_1(ZV_SD_PTR_ARRAY, source);
  ASSERT_EQ(copy->element_count, 2u);
  EXPECT_STREQ(copy->elements[1].sd->elements[0].value.text, "socket");
  cu_free_array_1(ZV_SD_PTR_ARRAY, copy);
}

TEST_F(Subscriptions, InitialEventBitsAreTakenOutAndPutBack) {
  RG *g = group("g");
  zv_array_t *array = mixed();
  g->prepSubscription(array);
  EXPECT_EQ(array->elements[0].sd->elements[2].value.u64, 4u) << "bit 0 taken out";
  EXPECT_EQ(array->elements[5].sd->elements[2].value.u64, 2u);
  g->prepSubscription2(array, false);
  EXPECT_EQ(array->elements[0].sd->elements[2].value.u64, 5u) << "put back where it was";
  EXPECT_EQ(array->elements[5].sd->elements[2].value.u64, 2u) << "and only there";
  g->prepSubscription2(array, true);
  EXPECT_EQ(array->elements[0].sd->elements[2].value.u64, 4u);
  g->invalidateResetBit();
  g->prepSubscription2(array, false);
  EXPECT_EQ(array->elements[0].sd->elements[2].value.u64, 4u) << "nothing after the bits were invalidated";
  cu_free_array_1(ZV_SD_PTR_ARRAY, array);
}

}  // namespace
