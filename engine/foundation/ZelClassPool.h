#pragma once
// Class pools: a pooled engine class derives from ZelGlobClassPool<Part, Class, PoolDim>::
// Element (or the per-thread ZelThrdClassPool) and is then created with blocks of its own
// size from its part. A derived class of another size needs a class pool of its own;
// creating a larger object through a smaller class's pool stops the engine.
#include <cstddef>

#include "engine/foundation/ZelPoolAllocator.h"

template <class Part, class Class, unsigned PoolDim, template <class, std::size_t, unsigned> class Allocator>
class ZelClassPoolElement {
public:
  static void *operator new(std::size_t size) {
    static_assert(alignof(Class) <= alignof(void *), "blocks are word-aligned");
    ZEL_ASSERT(size <= sizeof(Class));
    return Allocator<Part, sizeof(Class), PoolDim>::allocBlock();
  }
  static void operator delete(void *block) {
    if (block != nullptr) Allocator<Part, sizeof(Class), PoolDim>::freeBlock(block);
  }
};

template <class Part, class Class, unsigned PoolDim>
struct ZelGlobClassPool {
  using Element = ZelClassPoolElement<Part, Class, PoolDim, ZelGlobPoolAllocator>;
};

template <class Part, class Class, unsigned PoolDim>
struct ZelThrdClassPool {
  using Element = ZelClassPoolElement<Part, Class, PoolDim, ZelThrdPoolAllocator>;
};
