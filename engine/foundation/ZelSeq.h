#pragma once
// Intrusive singly linked first-in, first-out sequence (history records). An element
// does not know its sequence and is not unlinked by its destructor: it is taken out with
// removeFirst before it is deleted, and it must not be added while it is in a sequence.
#include <cstdint>

class ZelSeq {
public:
  class Element {
  public:
    Element *getSeqNextElement() const { return iv_pNext; }

  private:
    friend class ZelSeq;
    Element *iv_pNext = nullptr;
  };

  ZelSeq() = default;
  ZelSeq(const ZelSeq &) = delete;
  ZelSeq &operator=(const ZelSeq &) = delete;
  ~ZelSeq() { removeAll(); }

  void add(Element *elem) { addAsLast(elem); }
  void addAsFirst(Element *elem);
  void addAsLast(Element *elem);
  // Unlinks the head and returns it, null when the sequence is empty. The removed
  // element's next link is left as it was.
  Element *removeFirst();
  void removeAll();

  Element *getFirstElement() const { return iv_pHead; }
  Element *getLastElement() const { return iv_pTail; }
  bool isEmpty() const { return iv_uNumOfElems == 0; }
  unsigned numberOfElements() const { return iv_uNumOfElems; }

private:
  Element *iv_pHead = nullptr;
  Element *iv_pTail = nullptr;
  std::uint32_t iv_uNumOfElems = 0;
};
