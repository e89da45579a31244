#include "engine/foundation/ZelList.h"

#include "engine/foundation/ZelAssert.h"

ZelList::Element::~Element() {
  if (iv_pList != nullptr) iv_pList->remove(this);
}

// Links elem in on one side of this element: `toward` is the link on that side, `away` the
// other one, and `end` the end of the list that lies on that side. Adding an element next
// to itself leaves the list as it is.
void ZelList::Element::linkBeside(Element *elem, Element *Element::*toward, Element *Element::*away,
                                  Element *ZelList::*end) {
  ZEL_ASSERT(iv_pList != nullptr);
  if (elem == this) return;
  if (elem->iv_pList != nullptr) elem->iv_pList->remove(elem);
  elem->*toward = this->*toward;
  if (this->*toward != nullptr) {
    (this->*toward)->*away = elem;
  } else {
    iv_pList->*end = elem;
  }
  this->*toward = elem;
  elem->iv_pList = iv_pList;
  elem->*away = this;
  ++iv_pList->iv_uNumOfElems;
}

void ZelList::Element::addBefore(Element *elem) {
  linkBeside(elem, &Element::iv_pPrev, &Element::iv_pNext, &ZelList::iv_pHead);
}

void ZelList::Element::addAfter(Element *elem) {
  linkBeside(elem, &Element::iv_pNext, &Element::iv_pPrev, &ZelList::iv_pTail);
}

void ZelList::addAsFirst(Element *elem) {
  if (iv_pHead != nullptr) {
    iv_pHead->addBefore(elem);
    return;
  }
  if (elem->iv_pList != nullptr) elem->iv_pList->remove(elem);
  elem->iv_pList = this;
  elem->iv_pPrev = elem->iv_pNext = nullptr;
  iv_pHead = iv_pTail = elem;
  iv_uNumOfElems = 1;
}

void ZelList::addAsLast(Element *elem) {
  if (iv_pTail != nullptr) {
    iv_pTail->addAfter(elem);
    return;
  }
  addAsFirst(elem);
}

bool ZelList::remove(Element *elem) {
  if (elem == nullptr || elem->iv_pList != this) return false;
  if (elem->iv_pPrev != nullptr) {
    elem->iv_pPrev->iv_pNext = elem->iv_pNext;
  } else {
    iv_pHead = elem->iv_pNext;
  }
  if (elem->iv_pNext != nullptr) {
    elem->iv_pNext->iv_pPrev = elem->iv_pPrev;
  } else {
    iv_pTail = elem->iv_pPrev;
  }
  elem->iv_pList = nullptr;
  elem->iv_pPrev = elem->iv_pNext = nullptr;
  --iv_uNumOfElems;
  return true;
}

void ZelList::removeAll() {
  while (iv_uNumOfElems > 0) remove(iv_pHead);
}
