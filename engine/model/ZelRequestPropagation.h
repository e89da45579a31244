#pragma once
// Request propagation: per request id and source order id, the relationships along which
// a vote travels and the order id it takes on the other side. A descriptor names one
// relationship id, its direction and whether the relationships below it count too.
#include <cstdint>

#include "engine/language/ZelConfigFor.h"
#include "engine/model/ZelAgentVote.h"
#include "engine/model/ZelRelationship.h"

class ZelAgent::Request::Propagation
    : public ZelGlobClassPool<ZelPart::Structure, ZelAgent::Request::Propagation, 64>::Element {
 public:
  class Descriptor;
  // Request id handle, then source order id.
  struct Key {
    ZelImmStr iv_strRequestId;
    std::uint32_t iv_uSourceOrderId;
    int compare(const Key &other) const;
  };

  explicit Propagation(const Key &key) : iv_key(key) {}
  Propagation(const Propagation &) = delete;
  Propagation &operator=(const Propagation &) = delete;
  ~Propagation();

  const Key &key() const { return iv_key; }
  ZelImmStr::Handle *getRequestId() const { return iv_key.iv_strRequestId.getHandle(); }
  std::uint32_t getSourceOrderId() const { return iv_key.iv_uSourceOrderId; }

  Descriptor *createDescriptor(ZelImmStr::Handle *relationshipId, ZelRelationship::DIRECTION direction,
                               int fIncludingSubRels, std::uint32_t targetOrderId);
  // Deletes the descriptor of the key; the propagation goes with its last one.
  int removeDescriptor(ZelImmStr::Handle *relationshipId, ZelRelationship::DIRECTION direction,
                       int fIncludingSubRels);
  // Destroys the propagation when its last descriptor leaves.
  void removeDescriptor(Descriptor *descriptor);
  // Deletes every descriptor; the last one takes the propagation with it.
  void deleteDescriptors();

  // Along every descriptor's relationship family of the resource.
  void propagateVote(Vote *vote, ZelResource *resource, int flag);
  // Across one relationship, for every descriptor that matches it.
  void propagateWinningVote(Vote *vote, ZelResource *partner, ZelRelationship *relationship, int fRemove);
  // Per descriptor a block: 0x3011 relationship id, 0x3020 1 for backward, 0x5010 target
  // order id, 0x5020 1 with the sub-relationships.
  void queryDescriptors(ZelDataVector::OutMsg::Table &table) const;

 private:
  struct DescriptorKeyOps;

  Key iv_key;
  ZelGlobPoolPtrKeySet<DescriptorKeyOps, ZelPart::Structure, 64, 16, 8, 4> *iv_pCollOfDescriptors = nullptr;
};

class ZelAgent::Request::Propagation::Descriptor
    : public ZelGlobClassPool<ZelPart::Structure, ZelAgent::Request::Propagation::Descriptor, 64>::Element,
      public ZelConfigFor<ZelPart::Structure>::Object {
 public:
  class Factory;
  // Relationship id handle, then direction, then the flag.
  struct Key {
    ZelImmStr iv_strRelationshipId;
    ZelRelationship::DIRECTION iv_nRelationshipDir;
    std::uint32_t iv_fIncludingSubRels;
    int compare(const Key &other) const;
  };
  static inline ZelConfig::Object::Factory *cv_pFactory = nullptr;

  Descriptor(const Key &key, std::uint32_t targetOrderId, Propagation *propagation);
  ~Descriptor() override {
    if (iv_pPropagation != nullptr) iv_pPropagation->removeDescriptor(this);
  }

  void getConfigObjectId(IString &id) const override;
  ZelConfig::Object::Factory *getConfigObjectFactory() const override { return cv_pFactory; }
  void setDefaultConfigState() override {}

  const Key &key() const { return iv_key; }
  ZelImmStr::Handle *getRelationshipId() const { return iv_key.iv_strRelationshipId.getHandle(); }
  ZelRelationship::DIRECTION getRelationshipDir() const { return iv_key.iv_nRelationshipDir; }
  bool isIncludingSubRels() const { return iv_key.iv_fIncludingSubRels != 0; }
  std::uint32_t getTargetOrderId() const { return iv_uTargetOrderId; }
  void setTargetOrderId(std::uint32_t orderId) { iv_uTargetOrderId = orderId; }
  Propagation *getPropagation() const { return iv_pPropagation; }
  void leavePropagation() { iv_pPropagation = nullptr; }
  // Whether the descriptor applies to the relationship.
  bool matches(const ZelRelationship *relationship) const;

 private:
  Key iv_key;
  Propagation *iv_pPropagation;
  std::uint32_t iv_uTargetOrderId;
};

class ZelAgent::Request::Propagation::Descriptor::Factory : public ZelConfig::Object::Factory {
 public:
  explicit Factory(ZelImmStr::Dictionary &dictionary)
      : ZelConfig::Object::Factory("PropagationDescriptor", dictionary, &cv_pFactory) {}
  void deleteConfigObject(ZelConfig::Object *object) override { delete static_cast<Descriptor *>(object); }
};
