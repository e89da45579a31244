// Insertion and removal of the B-tree: shifting into siblings, 2-way and 3-way splits,
// merging and evening out, growth and shrinking at the root.
#include "engine/foundation/ZelAssert.h"
#include "engine/foundation/ZelBTree.h"

// Working state of one insertion that has to make room in a full node.
class ZelBTree::DrillDownFunctor {
public:
  DrillDownFunctor(ZelBTree *tree, Node *node, int fSeqOrder, int level = 0)
      : pNode(node), nLevel(level), pBTree(tree), fSeqOrder(fSeqOrder) {}

  // Makes room for one more element (or child link) at gap pos of the full pNode; returns
  // the gap and leaves in pNode the node that now holds it.
  int drillDown(int pos);

  Node *pNode;
  int nChild = 0;
  int nLevel;
  ZelBTree *pBTree;
  Node *pParent = nullptr;
  Node *pSibNode = nullptr;
  Node *pLsbNode = nullptr;
  Node *pRsbNode = nullptr;
  // Zero moves elements to the right sibling, nonzero to the left. pNode is full, so its element
  // count serves as the nonzero value.
  int nMoveDir = 0;
  int fSeqOrder;
  // The difference in fill between pNode and pSibNode, from which shiftIntoSibling works out how
  // many to move; it is not that number itself.
  int nNumOfMoveElems = 0;

private:
  void chooseSiblings();
  bool shiftIntoSibling(int &pos);
};

// A new element goes into a leaf whatever level the cursor is on. Making room can move the gap to
// another node, so the cursor is set from the final leaf and gap.
void ZelBTree::addAt(const void *elem, Cursor &cursor, int fSeqOrder) {
  ZEL_ASSERT(cursor.iv_pBTree == this && cursor.iv_state != Cursor::INVALID);
  Node *leaf = cursor.iv_pNode;
  int gap = cursor.iv_nElem;
  if (cursor.iv_state == Cursor::ELEMENT_FOUND && cursor.iv_nLevel > 0) {
    // An equal key in an inner node: the gap right after its in-order predecessor.
    leaf = *link(leaf, gap);
    for (int level = cursor.iv_nLevel - 1; level > 0; --level) leaf = *link(leaf, leaf->nNumOfElems);
    gap = leaf->nNumOfElems;
  }
  if (leaf->nNumOfElems == capacity(0)) {
    DrillDownFunctor functor(this, leaf, fSeqOrder);
    gap = functor.drillDown(gap);
    leaf = functor.pNode;
  } else {
    handleNodeUpdate(leaf, OUTER);
  }
  expandNode(leaf, gap, 1, 0, 0);
  iv_ops.funcCopyElem(this->elem(leaf, gap), elem, this);
  ++iv_uNumOfElems[OUTER];
  cursor.set(Cursor::ELEMENT_FOUND, leaf, gap, 0);
}

// Tries a shift into a sibling first, then a split if the parent can take one more separator, and
// otherwise makes room in the parent with a nested functor and retries. If the full node is the
// root, the tree grows by a level.
int ZelBTree::DrillDownFunctor::drillDown(int pos) {
  ZelBTree &tree = *pBTree;
  if (nLevel == tree.treeLevel()) {
    Node *root = tree.allocNode(INNER);
    // A root has no slot in a parent, so its nChild holds its level instead. The old root's nChild
    // must therefore become 0 before split2Way uses it as the separator's index.
    root->nChild = nLevel + 1;
    root->pParent = nullptr;
    root->nNumOfElems = 0;
    *tree.link(root, 0) = pNode;
    tree.handleNodeUpdate(pNode, scopeOf(nLevel));
    pNode->pParent = root;
    pNode->nChild = 0;
    pNode = tree.split2Way(pNode, root, pos, nLevel);
    tree.iv_pEdgeNode[ROOT] = root;
    return pos;
  }
  for (;;) {
    nChild = pNode->nChild;
    pParent = pNode->pParent;
    chooseSiblings();
    if (shiftIntoSibling(pos)) return pos;
    if (pParent->nNumOfElems < tree.capacity(nLevel + 1)) {
      if (fSeqOrder) {
        pNode = tree.split2Way(pNode, pParent, pos, nLevel);
      } else {
        pNode = tree.split3Way(pLsbNode, pRsbNode, pParent, pos, nLevel, pNode == pRsbNode);
      }
      return pos;
    }
    // The parent is full too: make room there first, then choose again.
    DrillDownFunctor up(pBTree, pParent, fSeqOrder, nLevel + 1);
    // The gap asked for is pNode's own link index, and the result leads to that same link wherever
    // it went. The parent then has room, so the next pass ends in a shift or a split.
    const int index = up.drillDown(nChild);
    pParent = up.pNode;
    pNode = *tree.link(pParent, index);
  }
}

// Elements go to the emptier neighbour; the node pairs with the fuller one for a split.
void ZelBTree::DrillDownFunctor::chooseSiblings() {
  ZelBTree &tree = *pBTree;
  const int last = pParent->nNumOfElems;
  Node *left = nChild > 0 ? *tree.link(pParent, nChild - 1) : nullptr;
  Node *right = nChild < last ? *tree.link(pParent, nChild + 1) : nullptr;
  const bool toRight = left == nullptr || (right != nullptr && left->nNumOfElems > right->nNumOfElems);
  if (toRight) {
    pSibNode = right;
    nMoveDir = 0;
    pLsbNode = left == nullptr ? pNode : left;
    pRsbNode = left == nullptr ? right : pNode;
  } else {
    pSibNode = left;
    nMoveDir = pNode->nNumOfElems;
    pLsbNode = right == nullptr ? left : pNode;
    pRsbNode = right == nullptr ? pNode : right;
  }
  nNumOfMoveElems = pNode->nNumOfElems - pSibNode->nNumOfElems;
}

bool ZelBTree::DrillDownFunctor::shiftIntoSibling(int &pos) {
  ZelBTree &tree = *pBTree;
  const int count = pNode->nNumOfElems;
  const int diff = nNumOfMoveElems;
  // At the facing edge the gap itself would move into the sibling. With a difference of 1 that
  // gains nothing: 10 and 9 elements become 9 and 10, and the gap lands in the full node.
  const bool atFacingEdge = nMoveDir != 0 ? pos == 0 : pos == count;
  if (diff < 2 && !(diff == 1 && !atFacingEdge)) return false;
  // Half the difference, rounded up: 10 and 6 elements give k = 2 and end as 8 and 8; 10 and 7
  // also give 2 and end as 8 and 9.
  const int k = (diff - 1) / 2 + 1;
  tree.handleNodeUpdate(pParent, INNER);
  tree.handleNodeUpdate(pNode, scopeOf(nLevel));
  tree.handleNodeUpdate(pSibNode, scopeOf(nLevel));
  tree.nodeMove(pParent, pNode, pSibNode, nMoveDir, k, nLevel);
  if (nMoveDir != 0) {
    // With 10 and 6 elements and k = 2, gap 1 becomes -1 and then gap 8 of the left sibling,
    // behind its 6 old elements, the old separator and element 0.
    pos -= k;
    if (pos < 0) {
      pNode = pSibNode;
      pos = pSibNode->nNumOfElems + pos + 1;
    }
  } else if (pos > pNode->nNumOfElems) {
    pos = pos - 1 - pNode->nNumOfElems;
    pNode = pSibNode;
  }
  return true;
}

ZelBTree::Node *ZelBTree::split2Way(Node *node, Node *parent, int &pos, int level) {
  const int count = node->nNumOfElems;
  // With 10 elements, 5 stay, element 5 goes up as the separator and 4 go right. Gap 5 remains in
  // the left node, and gap 6 becomes gap 0 of the right one.
  const int mid = count / 2;
  Node *right = allocNode(scopeOf(level));
  right->pParent = node->pParent;
  right->nChild = node->nChild + 1;
  right->nNumOfElems = count - mid - 1;
  handleNodeUpdate(node, scopeOf(level));
  handleNodeUpdate(parent, INNER);
  nodeCopy(node, right, mid + 1, 0, count - mid - 1, level);
  const int k = node->nChild;
  // The final 0 opens the link slot to the right of the new separator, so node keeps link k;
  // split3Way passes 1 to open slot k itself.
  expandNode(parent, k, 1, level + 1, 0);
  iv_ops.funcMoveElem(elem(parent, k), elem(node, mid), this);
  *link(parent, k + 1) = right;
  node->nNumOfElems = mid;
  if (level == 0) {
    if (node == iv_pEdgeNode[LAST]) iv_pEdgeNode[LAST] = right;
    // The separator of a leaf split changes from an outer to an inner element, so the sum stays
    // the same. In a higher split it was an inner element already.
    ++iv_uNumOfElems[INNER];
    --iv_uNumOfElems[OUTER];
  }
  if (pos > mid) {
    pos -= mid + 1;
    return right;
  }
  return node;
}

ZelBTree::Node *ZelBTree::split3Way(Node *left, Node *right, Node *parent, int &pos, int level,
                                    int inRight) {
  const int t = 2 * capacity(level);
  // With a capacity of 10, t is 20, a is 3 and b is 2: two full nodes and their separator, 21
  // elements, become nodes of 7, 6 and 6 plus two separators.
  const int a = (t - 1) / 6;
  const int b = t / 3 - (a + 1);
  const int k = right->nChild;
  Node *middle = allocNode(scopeOf(level));
  middle->nChild = k;
  middle->pParent = left->pParent;
  middle->nNumOfElems = b + a + 1;
  const int c = left->nNumOfElems - b - 1;
  handleNodeUpdate(parent, INNER);
  handleNodeUpdate(left, scopeOf(level));
  handleNodeUpdate(right, scopeOf(level));
  nodeCopy(left, middle, c + 1, 0, b, level);
  nodeCopy(right, middle, 0, b + 1, a, level);
  expandNode(parent, k, 1, level + 1, 1);
  // The old separator must go down into middle before element c of left takes over its slot in the
  // parent.
  iv_ops.funcMoveElem(elem(middle, b), elem(parent, k - 1), this);
  iv_ops.funcMoveElem(elem(parent, k - 1), elem(left, c), this);
  iv_ops.funcMoveElem(elem(parent, k), elem(right, a), this);
  *link(parent, k) = middle;
  left->nNumOfElems = c;
  reduceNode(right, 0, a + 1, level, 0);
  if (level == 0) {
    ++iv_uNumOfElems[INNER];
    --iv_uNumOfElems[OUTER];
  }
  if (inRight) {
    // With a = 3 and b = 2, gap 4 becomes gap 0 of right, while gap 3 becomes -1 and then 6, the
    // end of middle.
    pos -= a + 1;
    if (pos < 0) {
      pos += middle->nNumOfElems + 1;
      return middle;
    }
    return right;
  }
  if (pos > c) {
    pos -= c + 1;
    return middle;
  }
  return left;
}

void ZelBTree::removeAt(Cursor &cursor, int fLazy) {
  ZEL_ASSERT(cursor.iv_pBTree == this && cursor.iv_state == Cursor::ELEMENT_FOUND);
  Node *node = cursor.iv_pNode;
  int index = cursor.iv_nElem;
  if (cursor.iv_nLevel > 0) {
    // The in-order predecessor takes the place of an inner element.
    Node *leaf = *link(node, index);
    for (int level = cursor.iv_nLevel - 1; level > 0; --level) leaf = *link(leaf, leaf->nNumOfElems);
    handleNodeUpdate(node, INNER);
    iv_ops.funcMoveElem(elem(node, index), elem(leaf, leaf->nNumOfElems - 1), this);
    node = leaf;
    index = leaf->nNumOfElems - 1;
  }
  handleNodeUpdate(node, OUTER);
  reduceNode(node, index, 1, 0, 0);
  --iv_uNumOfElems[OUTER];
  // Rebalancing can move elements to other nodes or free this one, so the cursor's position cannot
  // be kept.
  cursor.iv_state = Cursor::INVALID;
  rebalanceAfterRemoval(node, fLazy);
}

// Climbs from the leaf, and goes on to the next level only after a merge, since only that takes a
// separator out of the parent. The root has no siblings, so the loop ends there.
void ZelBTree::rebalanceAfterRemoval(Node *node, int fLazy) {
  for (int level = 0; level != treeLevel(); ++level) {
    Node *parent = node->pParent;
    const int index = node->nChild;
    Node *left = index > 0 ? *link(parent, index - 1) : nullptr;
    Node *right = index < parent->nNumOfElems ? *link(parent, index + 1) : nullptr;
    Node *fewer;   // B: the sibling with fewer elements, the left one on a tie
    Node *fuller;  // A: the other one
    if (left == nullptr || right == nullptr) {
      fewer = fuller = left != nullptr ? left : right;
    } else if (left->nNumOfElems <= right->nNumOfElems) {
      fewer = left;
      fuller = right;
    } else {
      fewer = right;
      fuller = left;
    }
    // Lazy removal leaves a node alone until it is empty; the parent gets the same treatment after
    // a merge.
    if (fLazy && node->nNumOfElems > 0) return;

    // A merge also brings the separator down, hence the + 1. With a capacity of 10, nodes of 4 and
    // 5 just fit; 4 and 6 do not, so node is evened out with its fuller sibling instead.
    if (fewer->nNumOfElems + node->nNumOfElems + 1 > capacity(level)) {
      Node *src = node->nNumOfElems > fuller->nNumOfElems ? node : fuller;
      Node *dst = src == node ? fuller : node;
      const int k = (src->nNumOfElems - dst->nNumOfElems) / 2;
      if (k >= 1) {
        handleNodeUpdate(parent, INNER);
        handleNodeUpdate(src, scopeOf(level));
        handleNodeUpdate(dst, scopeOf(level));
        nodeMove(parent, src, dst, src->nChild > dst->nChild, k, level);
      }
      return;
    }

    Node *survivor = node->nNumOfElems >= fewer->nNumOfElems ? node : fewer;
    Node *victim = survivor == node ? fewer : node;
    handleNodeUpdate(survivor, scopeOf(level));
    const int v = victim->nNumOfElems;
    if (victim->nChild > survivor->nChild) {
      const int sep = survivor->nChild;
      const int s = survivor->nNumOfElems;
      iv_ops.funcMoveElem(elem(survivor, s), elem(parent, sep), this);
      iv_ops.funcMoveElems(elem(survivor, s + 1), elem(victim, 0), v, this);
      if (level > 0) moveLinks(victim, 0, survivor, s + 1, v + 1, level);
      survivor->nNumOfElems = s + v + 1;
      reduceNode(parent, sep, 1, level + 1, 1);
    } else {
      const int sep = victim->nChild;
      // Makes room at the front for the victim's v elements and the separator: with v = 3 they
      // land at 0 to 2 and at 3.
      expandNode(survivor, 0, v + 1, level, 1);
      iv_ops.funcMoveElems(elem(survivor, 0), elem(victim, 0), v, this);
      if (level > 0) moveLinks(victim, 0, survivor, 0, v + 1, level);
      iv_ops.funcMoveElem(elem(survivor, v), elem(parent, sep), this);
      reduceNode(parent, sep, 1, level + 1, 0);
    }
    if (level == 0) {
      --iv_uNumOfElems[INNER];
      ++iv_uNumOfElems[OUTER];
      if (victim == iv_pEdgeNode[FIRST]) iv_pEdgeNode[FIRST] = survivor;
      if (victim == iv_pEdgeNode[LAST]) iv_pEdgeNode[LAST] = survivor;
    }
    freeNode(victim, scopeOf(level));
    // The root has given up its last separator, so survivor is its only child and becomes the
    // root, one level lower, with nChild again holding the level.
    if (level + 1 == treeLevel() && parent->nNumOfElems == 0) {
      freeNode(parent, INNER);
      survivor->nChild = level;
      survivor->pParent = nullptr;
      iv_pEdgeNode[ROOT] = survivor;
      return;
    }
    handleNodeUpdate(parent, INNER);
    if (fLazy && parent->nNumOfElems > 0) return;
    node = parent;
  }
}
