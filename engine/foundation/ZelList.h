#pragma once
// Intrusive doubly linked list: the links live in a base of the element itself, and each
// element knows the list that holds it, so membership tests and removal take constant
// time and an element unlinks itself when it is destroyed. The list owns nothing.
#include <cstdint>

class ZelList {
public:
  class Element {
  public:
    Element() = default;
    Element(const Element &) = delete;
    Element &operator=(const Element &) = delete;
    virtual ~Element();

    // Insert another element next to this one, in this one's list.
    void addBefore(Element *elem);
    void addAfter(Element *elem);

    ZelList *getList() const { return iv_pList; }
    bool isInList() const { return iv_pList != nullptr; }
    Element *getListPrevElement() const { return iv_pPrev; }
    Element *getListNextElement() const { return iv_pNext; }

  private:
    friend class ZelList;
    void linkBeside(Element *elem, Element *Element::*toward, Element *Element::*away, Element *ZelList::*end);

    ZelList *iv_pList = nullptr;
    Element *iv_pPrev = nullptr;
    Element *iv_pNext = nullptr;
  };

  class Cursor {
  public:
    explicit Cursor(const ZelList &list) : iv_pList(&list) {}
    bool setToFirst() { return (iv_pElem = iv_pList->iv_pHead) != nullptr; }
    bool setToLast() { return (iv_pElem = iv_pList->iv_pTail) != nullptr; }
    bool setToNext() { return (iv_pElem = iv_pElem != nullptr ? iv_pElem->iv_pNext : nullptr) != nullptr; }
    bool setToPrev() { return (iv_pElem = iv_pElem != nullptr ? iv_pElem->iv_pPrev : nullptr) != nullptr; }
    bool isValid() const { return iv_pElem != nullptr; }
    Element *element() const { return iv_pElem; }

  private:
    const ZelList *iv_pList;
    Element *iv_pElem = nullptr;
  };

  ZelList() = default;
  ZelList(const ZelList &) = delete;
  ZelList &operator=(const ZelList &) = delete;
  ~ZelList() { removeAll(); }

  // Each first takes the element out of any list that holds it.
  void add(Element *elem) { addAsLast(elem); }
  void addAsFirst(Element *elem);
  void addAsLast(Element *elem);
  // False, and no change, when the element is not in this list.
  bool remove(Element *elem);
  void removeAt(Cursor &cursor) { remove(cursor.element()); }
  void removeAll();

  bool contains(const Element *elem) const { return elem != nullptr && elem->iv_pList == this; }
  bool isEmpty() const { return iv_uNumOfElems == 0; }
  unsigned numberOfElements() const { return iv_uNumOfElems; }
  Element *getFirstElement() const { return iv_pHead; }
  Element *getLastElement() const { return iv_pTail; }

private:
  Element *iv_pHead = nullptr;
  Element *iv_pTail = nullptr;
  std::uint32_t iv_uNumOfElems = 0;
};
