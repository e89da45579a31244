#pragma once
// Member-class information brought up to date through WQT: up to four questions about a
// class in one batch (its class attributes, its attribute definitions, its two state
// attributes), asked only while their answers are missing. Failures are raised as
// TOLVAError. One batch at a time: the answers of two batches would write the same class
// information from the dispatch thread under two different bundle mutexes.
#include <cstdint>

#include "platform/base/ThreadSafety.h"

class ClassInfo;
class ObjectDirectory;

class MemberClassReader {
 public:
  // The classes are those of the directory.
  explicit MemberClassReader(ObjectDirectory &classes) : its_Classes(classes) {}

  void getRsrcClsAttr(uint16_t classId, ClassInfo *&pInfo, bool chkCtrl);
  void getRsrcClsAttr(const char *className, ClassInfo *&pInfo, bool chkCtrl);

 private:
  ObjectDirectory &its_Classes;
  dorv_base::AnnotatedMutex its_QueryLock;  // one batch at a time
};
