#pragma once
// Trees of the policy's benches: groups of one floating resource over three nodes, and pairs
// of them where rgA_i "DependsOn" rgB_i.
#include <string>
#include <vector>

#include "policy/replay/TreeConfig.h"

namespace policy_bench {

using namespace bridge_replay;

inline const std::vector<std::string> cv_threeNodes = {"n1", "n2", "n3"};

inline std::string numbered(const char *prefix, int n) { return prefix + std::to_string(n); }

inline GroupConfig floatingGroup(const std::string &group, const std::string &resource) {
  GroupConfig tree(group, 1, {floating(resource, cv_threeNodes)});
  tree.resources.front().state = WQT_OPSTATE_OFFLINE;
  return tree;
}

inline std::vector<GroupConfig> pairs(int groups) {
  std::vector<GroupConfig> trees;
  for (int i = 0; i < groups / 2; ++i) {
    GroupConfig dependent = floatingGroup(numbered("rgA", i), numbered("fA", i));
    dependent.relationships = {{dependent.name, Relation::DEPENDSON, {numbered("rgB", i)}}};
    trees.push_back(dependent);
    trees.push_back(floatingGroup(numbered("rgB", i), numbered("fB", i)));
  }
  return trees;
}

}  // namespace policy_bench
