#pragma once
// Typed intrusive list: ElemT derives from ZelListFor<Owner, ElemT>::Element, one base per
// list it can belong to. Owner only tells those lists apart; where one owner keeps two
// lists of one element class, it is a ZelOwner<Owner, Tag>.
#include "engine/foundation/ZelList.h"

template <class Owner, class Tag>
struct ZelOwner {};

template <class Owner, class ElemT>
class ZelListFor : public ZelList {
public:
  class Element : public ZelList::Element {
  public:
    void addBefore(ElemT *elem) { ZelList::Element::addBefore(up(elem)); }
    void addAfter(ElemT *elem) { ZelList::Element::addAfter(up(elem)); }
    ZelListFor *getList() const { return static_cast<ZelListFor *>(ZelList::Element::getList()); }
    ElemT *getListPrevElement() const { return down(ZelList::Element::getListPrevElement()); }
    ElemT *getListNextElement() const { return down(ZelList::Element::getListNextElement()); }
  };

  class Cursor : public ZelList::Cursor {
  public:
    explicit Cursor(const ZelListFor &list) : ZelList::Cursor(list) {}
    ElemT *element() const { return down(ZelList::Cursor::element()); }
  };

  void add(ElemT *elem) { ZelList::add(up(elem)); }
  void addAsFirst(ElemT *elem) { ZelList::addAsFirst(up(elem)); }
  void addAsLast(ElemT *elem) { ZelList::addAsLast(up(elem)); }
  bool remove(ElemT *elem) { return ZelList::remove(up(elem)); }
  void removeAt(Cursor &cursor) { ZelList::removeAt(cursor); }
  bool contains(const ElemT *elem) const { return ZelList::contains(upConst(elem)); }
  ElemT *getFirstElement() const { return down(ZelList::getFirstElement()); }
  ElemT *getLastElement() const { return down(ZelList::getLastElement()); }

private:
  // Conversions between the element class and its base for this list; null stays null.
  static ZelList::Element *up(ElemT *elem) { return static_cast<Element *>(elem); }
  static const ZelList::Element *upConst(const ElemT *elem) { return static_cast<const Element *>(elem); }
  static ElemT *down(ZelList::Element *elem) { return static_cast<ElemT *>(static_cast<Element *>(elem)); }
};
