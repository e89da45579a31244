// Class information: properties, management types, and the arrays the class attributes
// fill, which a later call replaces whatever their sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "daemon/core/TOLVA.h"
#include "daemon/model/ClassInfo.h"

namespace {

// An attribute array of class names, or of (class name, number) pairs.
class AttrArray {
 public:
  // The array borrows the name pointers, so the strings have to outlive this object. sds_ gets one
  // null entry for each name, and the destructor's free of those entries does nothing.
  explicit AttrArray(const std::vector<const char *> &names) : sds_(names.size()) {
    make(names.size());
    for (size_t i = 0; i < names.size(); ++i) array_->elements[i].text = const_cast<char *>(names[i]);
  }
  // Each pair becomes one separately allocated structured value: element 0 holds the class name
  // and element 1 its number. The block is kept both in sds_, which frees it, and in the array,
  // which lets the setters reach it.
  explicit AttrArray(const std::vector<std::pair<const char *, uint32_t>> &pairs) : sds_(pairs.size()) {
    make(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      auto &sd = sds_[i];
      sd = static_cast<zv_structured_data_t *>(calloc(1, sizeof(zv_structured_data_t) + sizeof(zv_sd_element_t)));
      sd->element_count = 2;
      sd->elements[0].data_type = ZV_CHAR_PTR;
      sd->elements[0].value.text = const_cast<char *>(pairs[i].first);
      sd->elements[1].data_type = ZV_UINT32;
      sd->elements[1].value.u32 = pairs[i].second;
      array_->elements[i].sd = sd;
    }
  }
  // The structured values need their own free because the array holds just pointers to them. The
  // strings stay with the caller.
  ~AttrArray() {
    for (auto *sd : sds_) free(sd);
    free(array_);
  }
  // Points into this object. The tests pass it from a temporary that dies at the end of the
  // statement, so a setter must finish with the array during the call.
  const zv_value_t *value() const { return &value_; }

 private:
  void make(size_t count) {
    array_ = static_cast<zv_array_t *>(calloc(1, sizeof(zv_array_t) + count * sizeof(zv_value_t)));
    array_->element_count = static_cast<uint32_t>(count);
    value_.array = array_;
  }
  zv_array_t *array_ = nullptr;
  zv_value_t value_{};
  std::vector<zv_structured_data_t *> sds_;
};

// Two known classes, A with id 11 and B with id 12, are entered by name in a central object that
// gpTOLVA points to. central_ is declared before a_ and b_ because both are built on its
// directory, and it is therefore destroyed after them.
class ClassInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpTOLVA = &central_;
    central_.mapInsert("A", &a_);
    central_.mapInsert("B", &b_);
  }
  // Runs before the members are destroyed, so the global never points to a dead central object.
  void TearDown() override { gpTOLVA = nullptr; }
  TOLVA central_;
  ClassInfo a_{11, 0, "A", &central_.directory()};
  ClassInfo b_{12, 0, "B", &central_.directory()};
};

TEST_F(ClassInfoTest, PropertiesAndManagementTypes) {
  // When several management bits are set, one wins: 0x6000 yields 0x2000 rather than 0x4000, and
  // 0x2000 with 0x8000 yields 0x8000. getProperties still returns the whole value.
  struct Case {
    mc_rsrc_class_props_t properties;
    bool controllable, moveState;
    uint32_t mgmtType;
  } const cases[] = {
      {0x4 | 0x200, true, true, 0}, {0x6000, false, false, 0x2000}, {0x4000, false, false, 0x4000},
      {0x2000 | 0x8000, false, false, 0x8000}, {0, false, false, 0},
  };
  for (const Case &c : cases) {
    ClassInfo info(1, c.properties, "X", &central_.directory());
    EXPECT_EQ(info.isControllable(), c.controllable) << c.properties;
    EXPECT_EQ(info.getHasOpState(), c.controllable) << c.properties;
    EXPECT_EQ(info.getHasMoveState(), c.moveState) << c.properties;
    EXPECT_EQ(info.getMgmtType(), c.mgmtType) << c.properties;
    EXPECT_EQ(info.getProperties(), c.properties);
  }
}

// A new object reports 0x7fffffff until a type is set. The rejected 3 leaves the earlier 2 in
// place instead of returning to that start value.
TEST_F(ClassInfoTest, TypeOutOfRangeIsNotStored) {
  ClassInfo info(1, 0, "X", &central_.directory());
  EXPECT_EQ(info.getType(), 0x7fffffffu);
  info.setType(WQT_TYPE_CONCURRENT);
  EXPECT_EQ(info.getType(), 2u);
  info.setType(3);
  EXPECT_EQ(info.getType(), 2u);
}

TEST_F(ClassInfoTest, StartSequenceIsReplacedByALongerOne) {
  ClassInfo info(1, 0, "X", &central_.directory());
  // Starts at 99 to prove that the getter writes a zero count when there is no sequence.
  uint32_t count = 99;
  wqt_resource_class_id_t *ids = nullptr;
  info.getStartSeq(count, ids);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ids, nullptr);

  info.setStartSeq(AttrArray(std::vector<const char *>{"A"}).value());
  // The second call replaces the single A, giving four entries and not five. An unknown name keeps
  // its position with id 0, and the repeated B is kept twice.
  info.setStartSeq(AttrArray(std::vector<const char *>{"B", "unknown", "A", "B"}).value());
  info.getStartSeq(count, ids);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(ids[0], 12);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], 11);
  EXPECT_EQ(ids[3], 12);
  // getStartSeq hands out an array that the caller must delete.
  delete[] ids;
}

TEST_F(ClassInfoTest, SupportingClassesAndShareCounts) {
  ClassInfo info(1, 0, "X", &central_.directory());
  using Pairs = std::vector<std::pair<const char *, uint32_t>>;
  info.setSupportCls(AttrArray(Pairs{{"A", 3}}).value());
  // An unknown supporting class keeps its place, but as id 0 with its number dropped: the 7 given
  // for "nope" reads back as 0.
  info.setSupportCls(AttrArray(Pairs{{"B", 5}, {"nope", 7}, {"A", 9}}).value());
  ASSERT_EQ(info.getSupportCnt(), 3u);
  EXPECT_EQ(info.getSupportCls()[0].id, 12);
  EXPECT_EQ(info.getSupportCls()[0].rel, 5u);
  EXPECT_EQ(info.getSupportCls()[1].id, 0);
  EXPECT_EQ(info.getSupportCls()[1].rel, 0u);
  EXPECT_EQ(info.getSupportCls()[2].rel, 9u);

  info.setShareCnt(AttrArray(Pairs{{"A", 1}}).value());
  // Share counts treat an unknown class differently: its entry is left out and the rest move up,
  // so three pairs give two counts.
  info.setShareCnt(AttrArray(Pairs{{"nope", 2}, {"A", 3}, {"B", 4}}).value());
  uint32_t count = 0;
  classIdShrCnt *shares = nullptr;
  info.getShareCounts(count, shares);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(shares[0].id, 11);
  EXPECT_EQ(shares[0].cnt, 3u);
  EXPECT_EQ(shares[1].id, 12);
  delete[] shares;
}

TEST_F(ClassInfoTest, AttributeNamesMarkAggregates) {
  ClassInfo info(1, 0, "X", &central_.directory());
  // setAttrNames keeps this very array, as the pointer comparison at the end shows, so the test
  // does not free it. getAttrName returns the same pointer, which the caller must not delete
  // either, unlike the arrays from getStartSeq and getShareCounts.
  auto **names = new char *[2]{strdup("Name"), strdup("AggregateResource")};
  info.setAttrNames(names, 2);
  EXPECT_TRUE(info.hasAggregate());
  EXPECT_TRUE(info.attrNameAvail());
  uint32_t count = 0;
  char **stored = nullptr;
  info.getAttrName(count, stored);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(stored, names);
}

}  // namespace
