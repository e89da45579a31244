// Structure, search, cursors, node primitives, reset and snapshot of the B-tree.
#include "engine/foundation/ZelBTree.h"

#include <cstring>
#include <initializer_list>

#include "engine/foundation/ZelAssert.h"

ZelBTree::ZelBTree(const Ops &ops) : iv_ops(ops) { setup(1); }

ZelBTree::~ZelBTree() { cleanup(1); }

// ---- search -------------------------------------------------------------------------

bool ZelBTree::locateElementWithKey(const void *key, Cursor &cursor) const {
  // findPosWith takes the tree from the cursor and not from this object, so a cursor of another
  // tree would search that one.
  ZEL_ASSERT(cursor.iv_pBTree == this);
  return iv_ops.funcFindPos(key, &cursor);
}

bool ZelBTree::locateElementWithLessKey(const void *key, Cursor &cursor) const {
  const bool found = locateElementWithKey(key, cursor);
  if (!cursor.setToPrev()) return false;
  // setToPrev moves off a gap without changing the state, which must become ELEMENT_FOUND or
  // isValid would reject the cursor.
  if (!found) cursor.iv_state = Cursor::ELEMENT_FOUND;
  return true;
}

bool ZelBTree::locateElementWithGreaterKey(const void *key, Cursor &cursor) const {
  if (locateElementWithKey(key, cursor)) return cursor.setToNext();
  // Inside the leaf the element at the gap is already the next greater one.
  if (cursor.iv_nElem >= cursor.iv_pNode->nNumOfElems && !cursor.setToNext()) return false;
  cursor.iv_state = Cursor::ELEMENT_FOUND;
  return true;
}

bool ZelBTree::containsElementWithKey(const void *key) const {
  Cursor cursor(*this);
  return locateElementWithKey(key, cursor);
}

// ---- cursors ------------------------------------------------------------------------

ZelBTree::Cursor::Cursor(const ZelBTree &tree) : iv_pBTree(const_cast<ZelBTree *>(&tree)) {}

bool ZelBTree::Cursor::setToFirst() {
  Node *leaf = iv_pBTree->iv_pEdgeNode[FIRST];
  if (leaf->nNumOfElems == 0) {
    iv_state = INVALID;
    return false;
  }
  set(ELEMENT_FOUND, leaf, 0, 0);
  return true;
}

bool ZelBTree::Cursor::setToLast() {
  Node *leaf = iv_pBTree->iv_pEdgeNode[LAST];
  if (leaf->nNumOfElems == 0) {
    iv_state = INVALID;
    return false;
  }
  set(ELEMENT_FOUND, leaf, leaf->nNumOfElems - 1, 0);
  return true;
}

bool ZelBTree::Cursor::setToNext() {
  if (iv_state == INVALID) return false;
  // The greatest element ends the last leaf. Stopping here keeps the climb below from passing the
  // root, whose nChild is a level count and not an index.
  if (iv_pNode == iv_pBTree->iv_pEdgeNode[LAST] && iv_nElem + 1 >= iv_pNode->nNumOfElems) {
    iv_state = INVALID;
    return false;
  }
  if (iv_nLevel > 0) {
    iv_pNode = *iv_pBTree->link(iv_pNode, iv_nElem + 1);
    for (--iv_nLevel; iv_nLevel > 0; --iv_nLevel) iv_pNode = *iv_pBTree->link(iv_pNode, 0);
    iv_nElem = 0;
    return true;
  }
  if (++iv_nElem < iv_pNode->nNumOfElems) return true;
  // Child i lies just before element i of its parent, so the child index is the successor's
  // position. Only the last child, with i equal to nNumOfElems, has no element after it, and the
  // climb goes on.
  do {
    iv_nElem = iv_pNode->nChild;
    iv_pNode = iv_pNode->pParent;
    ++iv_nLevel;
  } while (iv_nElem == iv_pNode->nNumOfElems);
  return true;
}

bool ZelBTree::Cursor::setToPrev() {
  if (iv_state == INVALID) return false;
  if (iv_pNode == iv_pBTree->iv_pEdgeNode[FIRST] && iv_nElem <= 0) {
    iv_state = INVALID;
    return false;
  }
  // The predecessor of an inner element is the last element of the rightmost leaf under the link
  // to its left.
  if (iv_nLevel > 0) {
    iv_pNode = *iv_pBTree->link(iv_pNode, iv_nElem);
    for (--iv_nLevel; iv_nLevel > 0; --iv_nLevel) {
      iv_pNode = *iv_pBTree->link(iv_pNode, iv_pNode->nNumOfElems);
    }
    iv_nElem = iv_pNode->nNumOfElems - 1;
    return true;
  }
  if (--iv_nElem >= 0) return true;
  int child;
  do {
    child = iv_pNode->nChild;
    iv_pNode = iv_pNode->pParent;
    ++iv_nLevel;
  } while (child == 0);
  iv_nElem = child - 1;
  return true;
}

// ---- node bookkeeping ---------------------------------------------------------------

ZelBTree::Node *ZelBTree::allocNode(int scope) {
  Node *node = iv_ops.funcAllocNode[scope](this);
  ++iv_uNumOfNodes[scope];
  return node;
}

void ZelBTree::freeNode(Node *node, int scope) {
  if (iv_ops.funcFreeNode[scope] != nullptr) iv_ops.funcFreeNode[scope](node, this);
  --iv_uNumOfNodes[scope];
}

ZelBTree::Node *ZelBTree::loadNode(Node *&ref, int scope) {
  ref = iv_ops.funcLoadNode[scope](ref, this);
  return ref;
}

// ---- node primitives ----------------------------------------------------------------

void ZelBTree::renumberChildren(Node *node, int from, int to, int level) {
  for (int i = from; i <= to; ++i) {
    Node *child = *link(node, i);
    handleNodeUpdate(child, scopeOf(level - 1));
    child->nChild = i;
  }
}

void ZelBTree::moveLinks(Node *src, int srcPos, Node *dst, int dstPos, int count, int level) {
  for (int i = 0; i < count; ++i) {
    Node *child = *link(src, srcPos + i);
    handleNodeUpdate(child, scopeOf(level - 1));
    child->pParent = dst;
    child->nChild = dstPos + i;
    *link(dst, dstPos + i) = child;
  }
}

// Opens count slots at pos; the links move up from pos with side 1 and from pos + 1 with side 0.
// With n = 5, pos = 2, count = 1 and side 0, elements 2..4 go to 3..5 and links 3..5 to 4..6. The
// caller must ensure room and fill the gap.
void ZelBTree::expandNode(Node *node, int pos, int count, int level, int side) {
  const int n = node->nNumOfElems;
  // The ranges can overlap, moving up here and down in reduceNode, so funcMoveElems must handle
  // both directions.
  iv_ops.funcMoveElems(elem(node, pos + count), elem(node, pos), n - pos, this);
  if (level > 0) {
    const int from = pos + 1 - side;
    std::memmove(link(node, from + count), link(node, from), (n - from + 1) * sizeof(Node *));
    renumberChildren(node, from + count, n + count, level);
  }
  node->nNumOfElems = n + count;
}

// Drops count elements from pos and as many links, from pos with side 0 and from pos + 1 with side
// 1. With n = 5, pos = 1, count = 2 and side 1, elements 3..4 go to 1..2 and links 4..5 to 2..3.
void ZelBTree::reduceNode(Node *node, int pos, int count, int level, int side) {
  const int n = node->nNumOfElems;
  iv_ops.funcMoveElems(elem(node, pos), elem(node, pos + count), n - pos - count, this);
  if (level > 0) {
    const int first = pos + side;
    std::memmove(link(node, first), link(node, first + count), (n - first - count + 1) * sizeof(Node *));
    renumberChildren(node, first, n - count, level);
  }
  node->nNumOfElems = n - count;
}

// Takes the count + 1 links around the elements; both nNumOfElems fields are left to the caller.
void ZelBTree::nodeCopy(Node *src, Node *dst, int srcPos, int dstPos, int count, int level) {
  iv_ops.funcMoveElems(elem(dst, dstPos), elem(src, srcPos), count, this);
  if (level > 0) moveLinks(src, srcPos, dst, dstPos, count + 1, level);
}

// Rotates count elements through the separator in the parent. One goes down and one comes up, so
// the parent keeps its size and the totals in iv_uNumOfElems stay right. count must be at least 1,
// and dst needs room for it.
void ZelBTree::nodeMove(Node *parent, Node *src, Node *dst, int dir, int count, int level) {
  if (dir != 0) {
    // src is the right sibling: its first elements travel left through the separator.
    const int sep = dst->nChild;
    // With d = 4 and count = 2, the separator goes to slot 4, src element 0 to slot 5 and src
    // element 1 up into the parent, while src links 0 and 1 become links 5 and 6.
    const int d = dst->nNumOfElems;
    iv_ops.funcMoveElem(elem(dst, d), elem(parent, sep), this);
    iv_ops.funcMoveElems(elem(dst, d + 1), elem(src, 0), count - 1, this);
    if (level > 0) moveLinks(src, 0, dst, d + 1, count, level);
    iv_ops.funcMoveElem(elem(parent, sep), elem(src, count - 1), this);
    reduceNode(src, 0, count, level, 0);
    dst->nNumOfElems = d + count;
  } else {
    // src is the left sibling: its last elements travel right through the separator.
    const int sep = src->nChild;
    // dst shifts first to free slots 0..count - 1. With s = 6 and count = 2, src element 5 goes to
    // slot 0, the separator to slot 1 and src element 4 up.
    expandNode(dst, 0, count, level, 1);
    const int s = src->nNumOfElems;
    iv_ops.funcMoveElems(elem(dst, 0), elem(src, s - count + 1), count - 1, this);
    if (level > 0) moveLinks(src, s - count + 1, dst, 0, count, level);
    iv_ops.funcMoveElem(elem(dst, count - 1), elem(parent, sep), this);
    iv_ops.funcMoveElem(elem(parent, sep), elem(src, s - count), this);
    src->nNumOfElems = s - count;
  }
}

// ---- reset and release --------------------------------------------------------------

void ZelBTree::setup(int fAlloc) {
  iv_uNumOfElems[INNER] = iv_uNumOfElems[OUTER] = 0;
  iv_uNumOfNodes[INNER] = 0;
  Node *leaf;
  if (fAlloc) {
    iv_uNumOfNodes[OUTER] = 0;
    leaf = allocNode(OUTER);
  } else {
    iv_uNumOfNodes[OUTER] = 1;
    leaf = iv_pEdgeNode[ROOT];
  }
  leaf->nChild = 0;
  leaf->pParent = nullptr;
  leaf->nNumOfElems = 0;
  iv_pEdgeNode[FIRST] = iv_pEdgeNode[LAST] = iv_pEdgeNode[ROOT] = leaf;
}

void ZelBTree::leftmostLeaf(Node *&node, int &level) const {
  for (; level > 0; --level) node = *link(node, 0);
}

// Frees children before parents: after a node it climbs to the parent and, if a sibling follows,
// descends to that subtree's leftmost leaf, so a parent goes only after its last child.
void ZelBTree::cleanup(int fFull) {
  const int rootLevel = treeLevel();
  Node *node = iv_pEdgeNode[FIRST];
  int level = 0;
  while (level != rootLevel) {
    // Both header fields must be read before the node is freed.
    Node *parent = node->pParent;
    const int child = node->nChild;
    freeNode(node, scopeOf(level));
    node = parent;
    ++level;
    if (child < parent->nNumOfElems) {
      node = *link(parent, child + 1);
      --level;
      leftmostLeaf(node, level);
    }
  }
  if (fFull) {
    freeNode(node, scopeOf(rootLevel));
  } else if (rootLevel > 0) {
    freeNode(node, INNER);
    setup(1);
  } else {
    setup(0);
  }
}

void ZelBTree::removeAll() { cleanup(0); }

// ---- snapshot and rebuild -----------------------------------------------------------

bool ZelBTree::allNodesDo(int (*fn)(Node *, int, void *, ZelBTree *), void *arg) {
  const int rootLevel = treeLevel();
  Node *node = iv_pEdgeNode[FIRST];
  int level = 0;
  int visitedLevel = 0;
  if (fn(node, OUTER, arg, this) == 0) return false;
  while (level != rootLevel) {
    const int child = node->nChild;
    node = node->pParent;
    ++level;
    // Climbing reaches an inner node after each of its children. Only the first arrival at a new
    // level calls fn; other inner nodes had their call on the way down. A root over three leaves
    // gives leaf 0, root, leaf 1, leaf 2.
    if (level > visitedLevel) {
      visitedLevel = level;
      if (fn(node, INNER, arg, this) == 0) return false;
    }
    if (child == node->nNumOfElems) continue;
    node = *link(node, child + 1);
    for (--level;; --level) {
      if (fn(node, scopeOf(level), arg, this) == 0) return false;
      if (level == 0) break;
      node = *link(node, 0);
    }
  }
  return true;
}

ZelBTree::Descriptor *ZelBTree::setupDescriptor(Descriptor *descriptor, Node *(*remap)(Node *)) {
  Node *first = iv_pEdgeNode[FIRST];
  descriptor->pFirstNode = remap != nullptr ? remap(first) : first;
  descriptor->nRootLevel = treeLevel();
  for (int scope : {INNER, OUTER}) {
    descriptor->uNumOfElems[scope] = iv_uNumOfElems[scope];
    descriptor->uNumOfNodes[scope] = iv_uNumOfNodes[scope];
  }
  return descriptor;
}

// The tree holds no nodes when this runs; every node is loaded through the reference by
// which the allNodesDo order first reaches it, and the loaded pointer replaces it.
void ZelBTree::setup(const Descriptor *descriptor) {
  ZEL_ASSERT(iv_ops.funcLoadNode[INNER] != nullptr && iv_ops.funcLoadNode[OUTER] != nullptr);
  for (int scope : {INNER, OUTER}) {
    iv_uNumOfElems[scope] = descriptor->uNumOfElems[scope];
    iv_uNumOfNodes[scope] = descriptor->uNumOfNodes[scope];
  }
  const int rootLevel = descriptor->nRootLevel;
  Node *firstRef = descriptor->pFirstNode;
  Node *node = loadNode(firstRef, OUTER);
  iv_pEdgeNode[FIRST] = iv_pEdgeNode[LAST] = node;
  int level = 0;
  int loadedLevel = 0;
  while (level != rootLevel) {
    const int child = node->nChild;
    // The first climb to a level meets a parent known only by its stored reference. Its link 0 is
    // then set directly, as the child behind it is already loaded and must not be loaded twice.
    if (level + 1 > loadedLevel) {
      loadedLevel = level + 1;
      Node *parent = loadNode(node->pParent, INNER);
      *link(parent, 0) = node;
    }
    node = node->pParent;
    ++level;
    if (child == node->nNumOfElems) continue;
    int next = child + 1;
    do {
      Node *parent = node;
      --level;
      node = loadNode(*link(parent, next), scopeOf(level));
      // The live pointer replaces the stored parent reference, so that later climbs can follow it
      // without loading.
      node->pParent = parent;
      next = 0;
    } while (level > 0);
    iv_pEdgeNode[LAST] = node;
  }
  iv_pEdgeNode[ROOT] = node;
}
