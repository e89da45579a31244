#pragma once
// The engine's ordered container: an in-memory B-tree (elements in inner nodes as well as
// in leaves) of fixed-size raw element slots. Everything type-specific (search, element
// copies, node allocation) comes from a static operations table supplied by the typed key
// sets, so the tree itself never touches the general heap and has no virtual dispatch.
//
// Nodes are fixed-size blocks: a header of three pointer-sized words, the element array,
// and in inner nodes the array of capacity + 1 child links at the table's link offset.
// Insertion shifts into a sibling before it splits, and splits two full siblings into
// three; removal merges neighbours that fit into one node, or evens them out.
#include <cstdint>

class ZelBTree {
public:
  enum Scopes { INNER = 0, OUTER = 1 };
  enum EdgeNodes { FIRST = 0, LAST = 1, ROOT = 2 };

  // Node header; the elements follow it directly. In the root nChild holds the number of
  // inner levels above the leaves instead of an index.
  struct Node {
    std::int32_t nChild;
    Node *pParent;
    std::int32_t nNumOfElems;
  };
  static constexpr int NODE_HEADER_SIZE = static_cast<int>(sizeof(Node));
  static_assert(sizeof(Node) == 3 * sizeof(void *), "node header is three words");

  class Cursor;

  // Per-instantiation static table; arrays of two are indexed by Scopes.
  struct Ops {
    int nElemSize;
    int nOrder[2];
    int nLinkOffset;
    int nNodeSize[2];
    bool (*funcFindPos)(const void *key, Cursor *cursor);
    void (*funcCopyElem)(void *dst, const void *src, ZelBTree *tree);
    void (*funcMoveElem)(void *dst, void *src, ZelBTree *tree);
    void (*funcMoveElems)(void *dst, void *src, int count, ZelBTree *tree);
    Node *(*funcAllocNode[2])(ZelBTree *tree);
    void (*funcFreeNode[2])(Node *node, ZelBTree *tree);
    Node *(*funcLoadNode[2])(Node *ref, ZelBTree *tree);
    void (*funcHandleNodeUpdate[2])(Node *node, ZelBTree *tree);
  };

  // Snapshot from which a tree whose nodes were kept with stored references is rebuilt.
  struct Descriptor {
    Node *pFirstNode;
    std::int32_t nRootLevel;
    std::uint32_t uNumOfElems[2];
    std::uint32_t uNumOfNodes[2];
  };

  class Cursor {
  public:
    enum State { INVALID = 0, ELEMENT_FOUND = 1, POSITION_FOUND = 2 };

    explicit Cursor(const ZelBTree &tree);

    bool isValid() const { return iv_state == ELEMENT_FOUND; }
    State state() const { return iv_state; }
    void *element() const { return iv_pBTree->elem(iv_pNode, iv_nElem); }

    bool setToFirst();
    bool setToLast();
    bool setToNext();
    bool setToPrev();

  private:
    friend class ZelBTree;
    void set(State state, Node *node, int elem, int level) {
      iv_state = state;
      iv_pNode = node;
      iv_nElem = elem;
      iv_nLevel = level;
    }

    State iv_state = INVALID;
    Node *iv_pNode = nullptr;
    std::int32_t iv_nElem = 0;  // element index, or the insertion gap 0..n
    std::int32_t iv_nLevel = 0;
    ZelBTree *iv_pBTree;
  };

  explicit ZelBTree(const Ops &ops);
  ~ZelBTree();
  ZelBTree(const ZelBTree &) = delete;
  ZelBTree &operator=(const ZelBTree &) = delete;

  bool locateElementWithKey(const void *key, Cursor &cursor) const;
  bool locateElementWithLessKey(const void *key, Cursor &cursor) const;
  bool locateElementWithGreaterKey(const void *key, Cursor &cursor) const;
  bool containsElementWithKey(const void *key) const;

  // Inserts at the gap a failed locate left in the cursor; leaves the cursor on the new
  // element. A cursor standing on an element with an equal key inserts next to it.
  void addAt(const void *elem, Cursor &cursor, int fSeqOrder = 0);
  // Removes the element under the cursor and invalidates the cursor. With fLazy only
  // nodes that became empty are merged away.
  void removeAt(Cursor &cursor, int fLazy = 0);
  void removeAll();

  bool isEmpty() const { return iv_uNumOfElems[OUTER] == 0; }
  unsigned numberOfElements() const { return iv_uNumOfElems[INNER] + iv_uNumOfElems[OUTER]; }

  // Visits every node once; false as soon as fn returns 0.
  bool allNodesDo(int (*fn)(Node *node, int scope, void *arg, ZelBTree *tree), void *arg);
  Descriptor *setupDescriptor(Descriptor *descriptor, Node *(*remap)(Node *node));

protected:
  class DrillDownFunctor;

  void setup(int fAlloc);
  void setup(const Descriptor *descriptor);
  void cleanup(int fFull);

  char *elem(Node *node, int i) const {
    return reinterpret_cast<char *>(node) + NODE_HEADER_SIZE + i * iv_ops.nElemSize;
  }
  Node **link(Node *node, int i) const {
    return reinterpret_cast<Node **>(reinterpret_cast<char *>(node) + iv_ops.nLinkOffset) + i;
  }
  int treeLevel() const { return iv_pEdgeNode[ROOT]->nChild; }
  int capacity(int level) const { return iv_ops.nOrder[scopeOf(level)]; }
  static int scopeOf(int level) { return level == 0 ? OUTER : INNER; }

  Node *allocNode(int scope);
  void freeNode(Node *node, int scope);
  void handleNodeUpdate(Node *node, int scope) {
    if (iv_ops.funcHandleNodeUpdate[scope] != nullptr) iv_ops.funcHandleNodeUpdate[scope](node, this);
  }
  Node *loadNode(Node *&ref, int scope);

  void expandNode(Node *node, int pos, int count, int level, int side);
  void reduceNode(Node *node, int pos, int count, int level, int side);
  void nodeCopy(Node *src, Node *dst, int srcPos, int dstPos, int count, int level);
  void nodeMove(Node *parent, Node *src, Node *dst, int dir, int count, int level);
  Node *split2Way(Node *node, Node *parent, int &pos, int level);
  Node *split3Way(Node *left, Node *right, Node *parent, int &pos, int level, int inRight);

  // The search of every key set: a binary search per node along one root-to-leaf path.
  // compare(key, slot) is negative, 0 or positive as the key sorts before, equal to or
  // after the element in the slot.
  template <class Compare>
  static bool findPosWith(const void *key, Cursor *cursor, Compare compare) {
    ZelBTree &tree = *cursor->iv_pBTree;
    Node *node = tree.iv_pEdgeNode[ROOT];
    int level = tree.treeLevel();
    if (tree.isEmpty()) {
      cursor->set(Cursor::POSITION_FOUND, node, 0, 0);
      return false;
    }
    for (;;) {
      int lo = 0;
      int hi = node->nNumOfElems - 1;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int r = compare(key, tree.elem(node, mid));
        if (r == 0) {
          cursor->set(Cursor::ELEMENT_FOUND, node, mid, level);
          return true;
        }
        if (r > 0) {
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
      if (level == 0) {
        cursor->set(Cursor::POSITION_FOUND, node, lo, 0);
        return false;
      }
      node = *tree.link(node, lo);
      --level;
    }
  }

  const Ops &iv_ops;
  Node *iv_pEdgeNode[3];
  std::uint32_t iv_uNumOfElems[2];
  std::uint32_t iv_uNumOfNodes[2];

private:
  // Moves count links of src from srcPos to dst at dstPos and makes dst their parent.
  void moveLinks(Node *src, int srcPos, Node *dst, int dstPos, int count, int level);
  // Gives the children under links from..to their index again after the links moved.
  void renumberChildren(Node *node, int from, int to, int level);
  void rebalanceAfterRemoval(Node *node, int fLazy);
  void leftmostLeaf(Node *&node, int &level) const;
};
