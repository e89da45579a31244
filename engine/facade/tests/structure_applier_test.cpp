// Configuration parts applied by the configuration manager through the facade's structure
// applier: a structure part's "MAIN" runs on the engine's updater against the engine
// structure, and a part that the next set no longer lists takes its resources with it.
#include "engine/config/ZelAdmStructure.h"
#include "engine/config/ZelAdmStructureInterpreter.h"
#include "engine/facade/tests/FacadeFixture.h"

namespace {

class StructureApplierTest : public FacadeFixture {
 protected:
  void write(const std::string &systemPath, const std::string &text) {
    std::filesystem::create_directories(root + "/cfg");
    std::ofstream(root + systemPath, std::ios::binary) << text;
  }
  void writePart(const std::string &systemPath, const std::string &tvs) {
    const std::vector<unsigned char> bytes = ZelGrindle::encodeTvs({tvs, systemPath, {}, {}, {}});
    write(systemPath, std::string(bytes.begin(), bytes.end()));
  }
  // Reads the map's configuration "PROD" from /cfg/ and applies it, as the administration
  // instructions do; the worst return code of the two.
  ZelDataVector::Word readAndApply() {
    ZelAdmStructure::AdminInterpreter interpreter;
    ZelAdmStructure::AdminInterpreter::Context context(&interpreter);
    ZelConfigManager &manager = *ZelAdmStructure::current->getConfigManager();
    manager.readConfig(context, "PROD", "/cfg/");
    manager.updateConfig(context);
    return context.getRetCode();
  }
};

TEST_F(StructureApplierTest, StructurePartsDefineAndRemoveResourcesOfTheEngine) {
  write("/cfg/NOLDRMAP", "PROD unused SET1\n");
  writePart("/cfg/PARTA", R"(procedure MAIN
  UpdateConfiguration update-mode=COMPLETE config-source-id="PartA"
  CreateResource resource-id="fromPart"
  CompleteConfiguration
end
)");
  write("/cfg/SET1", "CFGLEVEL = 7\nVERSION = 1\nPARTA STRUCTURE SIG1\n");
  EXPECT_LT(readAndApply(), 4u);  // no warning: the manager's notes only
  EXPECT_NE(karve->findResource("fromPart"), nullptr);

  // A set without the part: the obsolete part's source goes (the manager warns of it), and
  // the resource with it.
  write("/cfg/SET1", "CFGLEVEL = 7\nVERSION = 2\n");
  EXPECT_EQ(readAndApply(), 4u);
  EXPECT_EQ(karve->findResource("fromPart"), nullptr);
}

}  // namespace
