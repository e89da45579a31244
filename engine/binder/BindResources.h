// The binder's entry from the engine: binds the resources waiting in the engine's binding
// collection and writes the results back into the engine.
#pragma once

#include "engine/binder/BinderEngine.h"
#include "engine/binder/BinderModel.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace zelbind {

// Runs one binder pass over the engine's binding collection and empties it. Runs on the
// thread that holds the engine lock; not re-entrant.
void bindResources(BinderEngine &engine);

// Cursor that turns the engine's relationships into binder records.
struct SetupRelsForBinderContext {
  relationship *pBindRel;               // next free relationship record
  std::size_t relsLeft;                 // free records left
  unsigned numBindResources;
  resource_structure *arrBindResources;
  resource_structure *pDependentBindRes;  // record whose relationships are being read
  std::unordered_map<const char *, resource_structure *> byId;  // records by interned id
};

int expandForwardRelsForBinder(const char *relName, ZelResource *partner, ZelResource *res);
int expandBackwardRelsForBinder(const char *relName, ZelResource *partner);
int countRelsForBinder(const char *relName, unsigned &counter);
// The record whose name is the interned id, or null.
resource_structure *locateBindResource(const char *id, const SetupRelsForBinderContext &context);
int setupRelsForBinder(const char *relName, const char *partnerId, SetupRelsForBinderContext &context);

// Fills a record from the engine resource's variables.
void fill_bind_record(BinderEngine &engine, ZelResource *res, resource_structure &record);

}  // namespace zelbind
