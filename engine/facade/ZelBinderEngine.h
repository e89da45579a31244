#pragma once
// The binder's view of the engine structure: the binding collection, resource ids and
// variables, relationship partners, and the creation of the binder's relationships in the
// configuration source of the current binding. `bindResources` is the structure's binder.
#include "engine/binder/BinderEngine.h"
#include "engine/model/ZelStructure.h"

class ZelBinderEngine : public zelbind::BinderEngine {
 public:
  explicit ZelBinderEngine(ZelStructure &structure) : iv_structure(structure) {}

  // Runs the binder over the structure's binding collection.
  static void bindResources(ZelStructure &structure);

  std::size_t bindingCollectionSize() const override { return iv_structure.getBindingCollectionSize(); }
  ZelResource *bindingCollectionElement(std::size_t index) const override {
    return iv_structure.getBindingCollectionElement(index);
  }
  void addForBinding(ZelResource *res) override { iv_structure.addForBinding(res); }
  void clearBindingCollection() override { iv_structure.clearBindingCollection(); }
  const char *resourceId(ZelResource *res) const override;
  ZelResource *locateResource(const char *name) const override { return iv_structure.locateResource(name); }
  long getVariable(ZelResource *res, const char *variable) const override;
  const char *getVariableText(ZelResource *res, const char *variable) const override;
  void setVariable(ZelResource *res, const char *variable, long value, const char *text) override;
  const char *bindingStatusText(long status) const override;
  void forEachRelationshipPartner(ZelResource *res, zelbind::RelationshipDirection direction, const char *skipped,
                                  const PartnerCallback &callback) const override;
  ZelResource *runsOn(ZelResource *res) const override { return res->runsOn(); }
  bool hasTolvaGroupExcludedNode(ZelResource *res, const char *nodeName) const override {
    return res->hasTolvaGroupExcludedNode(nodeName);
  }
  void beginBinderRelationships() override;
  void endBinderRelationships() override;
  void addRelationship(ZelResource *from, const char *relName, ZelResource *to) override;
  void unbindRels(ZelResource *res) override { res->unbindRels(); }

 private:
  ZelStructure &iv_structure;
  ZelConfig::Source *iv_pPreviousUpdateSource = nullptr;
  ZelAgentProxy *iv_pTolvaAgent = nullptr;
};
