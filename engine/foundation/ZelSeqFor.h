/*
 * Puts element types over the untyped sequence by casts alone, with no state of its own.
 */
#pragma once
// Typed first-in, first-out sequence: ElemT derives from ZelSeqFor<Owner, ElemT>::Element.
#include "engine/foundation/ZelSeq.h"

// Owner makes each Element base a distinct type, so one ElemT can carry links for several owners.
template <class Owner, class ElemT>
class ZelSeqFor : public ZelSeq {
public:
  class Element : public ZelSeq::Element {
  public:
    ElemT *getSeqNextElement() const { return down(ZelSeq::Element::getSeqNextElement()); }
  };

  void add(ElemT *elem) { ZelSeq::add(up(elem)); }
  void addAsFirst(ElemT *elem) { ZelSeq::addAsFirst(up(elem)); }
  void addAsLast(ElemT *elem) { ZelSeq::addAsLast(up(elem)); }
  ElemT *removeFirst() { return down(ZelSeq::removeFirst()); }
  ElemT *getFirstElement() const { return down(ZelSeq::getFirstElement()); }
  ElemT *getLastElement() const { return down(ZelSeq::getLastElement()); }

private:
  static ZelSeq::Element *up(ElemT *elem) { return static_cast<Element *>(elem); }
  // Null passes through both casts as null, so an empty sequence or the last link still reads as
  // null.
  static ElemT *down(ZelSeq::Element *elem) { return static_cast<ElemT *>(static_cast<Element *>(elem)); }
};
