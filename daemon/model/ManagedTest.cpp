/*
 * Answers through a replaceable function pointer, held in an atomic so that one thread can install
 * a test while another asks.
 */
#include "daemon/model/ManagedTest.h"

#include <atomic>

#include "daemon/model/ResBase.h"

namespace {

bool inAGroup(ResBase *object, bool excludeVirtual) {
  if (object == nullptr || (excludeVirtual && object->isTOLVAObj())) return false;
  return object->getRG() != nullptr;
}

std::atomic<ManagedResourceTest> installed{&inAGroup};

}  // namespace

// Null puts inAGroup back, so `installed` is never null and can be called unchecked.
void setManagedResourceTest(ManagedResourceTest test) { installed = test ? test : &inAGroup; }

bool isManagedResource(ResBase *object, bool excludeVirtual) { return installed.load()(object, excludeVirtual); }
