// A group's excluded nodes from its ExcludedList as a stored row or a command gives it:
// null handles are dropped, unknown ones name no node, and the group's copy is its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "daemon/model/tests/ModelFixture.h"

namespace {

class ExcludedNodes : public ModelFixture {};

TEST_F(ExcludedNodes, NullAndUnknownHandlesNameNoNode) {
  Node *one = up(1);
  up(2);
  RG *g = group("g");
  zv_resource_handle_t handles[] = {handleOf(77), *one->getRsrcHndl()};
  zv_array_t *given = cu_new_array_1(3);
  given->elements[0].handle = nullptr;
  given->elements[1].handle = &handles[0];  // a node the model does not know
  given->elements[2].handle = &handles[1];
  g->setExcludedList(given);
  std::free(given);
  handles[1] = handleOf(78);  // the group keeps copies
  g->updExcludedNodes();
  EXPECT_EQ(names(g->getExcludedNodes()), (std::vector<std::string>{"node1"}));
  ASSERT_NE(g->getExcludedList(), nullptr);
  EXPECT_EQ(g->getExcludedList()->element_count, 2u) << "the null handle is left out";

  g->setExcludedList(nullptr);
  g->updExcludedNodes();
  EXPECT_EQ(g->getExcludedNodes(), nullptr);
}

}  // namespace
