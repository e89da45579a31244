// The lines no include of the tree may cross: the engine stands below the daemon, the
// platform below everything else, and a component's internal/ and tests/ belong to that
// component alone (its testing/ holds what it offers to other components' tests). A
// component is a folder whose CMakeLists.txt builds a library; the folders beneath it
// without a library of their own are part of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool isUnder(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The component `path` belongs to: the deepest library folder holding it, or empty.
std::string componentOf(const std::string &path, const std::vector<std::string> &libraryFolders) {
  std::string best;
  for (const std::string &folder : libraryFolders) {
    if ((path == folder || isUnder(path, folder)) && folder.size() > best.size()) best = folder;
  }
  return best;
}

// The folder whose internal/ or tests/ `included` lies in, or empty.
std::string privateOwnerOf(const std::string &included) {
  for (const char *segment : {"/internal/", "/tests/"}) {
    const auto at = included.find(segment);
    if (at != std::string::npos) return included.substr(0, at);
  }
  return {};
}

// Why the include of `included` (a path from the repository root) by `file` crosses a
// line, or empty when it does not.
std::string crossedLine(const std::string &file, const std::string &included,
                        const std::vector<std::string> &libraryFolders) {
  if (isUnder(file, "engine") && isUnder(included, "daemon")) return "the engine includes the daemon";
  if (isUnder(file, "platform") && !isUnder(included, "platform")) return "the platform includes what stands on it";
  const std::string owner = privateOwnerOf(included);
  if (owner.empty() || isUnder(file, owner)) return {};
  const std::string component = componentOf(owner, libraryFolders);
  if (!component.empty() && component == componentOf(file, libraryFolders)) return {};
  return "another component's internal/ or tests/";
}

struct Source {
  std::string path;  // from the repository root
  std::vector<std::string> includes;
};

bool isSourceFile(const fs::path &path) {
  const std::string extension = path.extension().string();
  return extension == ".h" || extension == ".cpp" || extension == ".c";
}

// The tree's sources with their quoted includes that name a file of the tree, and the
// library folders; build output and hidden folders are left out.
void readTree(const fs::path &root, std::vector<Source> &sources, std::vector<std::string> &libraryFolders) {
  static const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
  static const std::regex libraryCall(R"(^\s*vek_library\()");
  auto entry = fs::recursive_directory_iterator(root);
  for (; entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename().string();
    if (entry->is_directory()) {
      if (name.front() == '.' || (entry.depth() == 0 && name == "build")) entry.disable_recursion_pending();
      continue;
    }
    const std::string relative = fs::relative(entry->path(), root).generic_string();
    std::ifstream in(entry->path());
    std::string line;
    std::smatch match;
    if (name == "CMakeLists.txt") {
      while (std::getline(in, line)) {
        if (std::regex_search(line, libraryCall)) {
          libraryFolders.push_back(fs::path(relative).parent_path().generic_string());
          break;
        }
      }
    } else if (isSourceFile(entry->path())) {
      Source source{relative, {}};
      while (std::getline(in, line)) {
        if (std::regex_search(line, match, includeLine) && fs::is_regular_file(root / match[1].str()))
          source.includes.push_back(match[1].str());
      }
      sources.push_back(std::move(source));
    }
  }
}

TEST(IncludeBoundaries, EachLineIsCrossedOnlyWhereItMayBe) {
  const std::vector<std::string> libraries = {"daemon", "engine/model", "engine/language", "platform/rmf",
                                              "platform/wqt", "agent"};
  struct Case {
    const char *file;
    const char *included;
    bool crosses;
  };
  const Case cases[] = {
      {"engine/model/Table.cpp", "daemon/core/TOLVA.h", true},
      {"engine/model/Table.cpp", "engine/language/PCode.h", false},
      {"platform/rmf/RMRcp.cpp", "engine/language/PCode.h", true},
      {"platform/rmf/RMRcp.cpp", "daemon/core/TOLVA.h", true},
      {"platform/rmf/RMRcp.cpp", "grindle/stream/ZelStream.h", true},
      {"platform/rmf/RMRcp.cpp", "platform/wqt/WqtCodec.h", false},
      {"daemon/core/TOLVA.cpp", "engine/language/PCode.h", false},
      {"platform/rmf/RMRcp.cpp", "platform/rmf/internal/RMRequestRouter.h", false},
      {"platform/rmf/tests/RMRcp_test.cpp", "platform/rmf/internal/RMRequestRouter.h", false},
      {"platform/wqt/WqtCodec.cpp", "platform/rmf/internal/RMRequestRouter.h", true},
      {"agent/AgentRmcp.cpp", "platform/rmf/internal/RMRequestRouter.h", true},
      {"platform/rmf/tests/RMRcp_test.cpp", "platform/wqt/tests/WqtFixture.h", true},
      {"bench/rmf/RmfBench.cpp", "platform/rmf/tests/SampleRM.h", true},
      {"bench/rmf/RmfBench.cpp", "platform/rmf/testing/SampleRM.h", false},
      {"engine/model/tests/Table_test.cpp", "engine/language/tests/Decoded.h", true},
      {"engine/model/tests/Table_test.cpp", "engine/model/tests/ModelFixture.h", false},
      // Folders of one library share its private parts.
      {"daemon/peer/tests/Peer_test.cpp", "daemon/model/testing/TestKinds.h", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(!crossedLine(c.file, c.included, libraries).empty(), c.crosses) << c.file << " -> " << c.included;
  }
}

TEST(IncludeBoundaries, NoIncludeOfTheTreeCrossesALine) {
  std::vector<Source> sources;
  std::vector<std::string> libraryFolders;
  readTree(VEK_SOURCE_DIR, sources, libraryFolders);
  ASSERT_GT(sources.size(), 100u);
  ASSERT_NE(std::find(libraryFolders.begin(), libraryFolders.end(), "platform/base"), libraryFolders.end());
  for (const Source &source : sources) {
    for (const std::string &included : source.includes) {
      const std::string line = crossedLine(source.path, included, libraryFolders);
      EXPECT_TRUE(line.empty()) << source.path << " includes " << included << ": " << line;
    }
  }
}

}  // namespace
