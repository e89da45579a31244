/*
 * Keeps head, tail and count in step as elements join at either end and leave at the head.
 */
#include "engine/foundation/ZelSeq.h"

void ZelSeq::addAsLast(Element *elem) {
  elem->iv_pNext = nullptr;
  if (iv_pTail != nullptr) {
    iv_pTail->iv_pNext = elem;
  } else {
    iv_pHead = elem;
  }
  iv_pTail = elem;
  ++iv_uNumOfElems;
}

void ZelSeq::addAsFirst(Element *elem) {
  if (iv_pHead != nullptr) {
    elem->iv_pNext = iv_pHead;
  } else {
    iv_pTail = elem;
    elem->iv_pNext = nullptr;
  }
  iv_pHead = elem;
  ++iv_uNumOfElems;
}

ZelSeq::Element *ZelSeq::removeFirst() {
  Element *head = iv_pHead;
  if (head == nullptr) return nullptr;
  // The tail is cleared too, or the next addAsLast would link behind the removed element.
  if (head == iv_pTail) {
    iv_pHead = iv_pTail = nullptr;
  } else {
    iv_pHead = head->iv_pNext;
  }
  --iv_uNumOfElems;
  return head;
}

void ZelSeq::removeAll() {
  while (removeFirst() != nullptr) {
  }
}
