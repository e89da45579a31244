// What the verifications share: the handle text of their messages and the registration of
// the members and targets the daemon does not have yet.
#include "daemon/cluster/ConfigVerifier.h"

#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <new>

#include "daemon/cluster/EventRegistrar.h"
#include "daemon/cluster/internal/VerifyRules.h"
#include "platform/base/Values.h"

std::string handleText(const zv_resource_handle_t &handle) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%04x 0x%04x 0x%08x 0x%08x 0x%08x 0x%08x", handle.header, handle.class_id,
                handle.id[0], handle.id[1], handle.id[2], handle.id[3]);
  return text;
}

size_t ConfigVerifier::registerHandles(const std::vector<zv_resource_handle_t> &handles, ResList &into, ResKind kind,
                                       bool relax) {
  if (handles.empty()) return 0;
  std::vector<zv_resource_handle_t> copies(handles);
  // The array's slots point into the copies: only the array's own block is freed.
  std::unique_ptr<zv_array_t, decltype(&std::free)> array(cu_new_array_1(static_cast<uint32_t>(copies.size())),
                                                          &std::free);
  if (array == nullptr) throw std::bad_alloc();
  for (size_t i = 0; i < copies.size(); ++i) array->elements[i].handle = &copies[i];
  std::list<void *> made;
  std::list<void *> *result = &made;
  its_Registrar.regRsrcListByRH(array.get(), result, kind, relax, false);
  for (void *object : made) into.push_back(static_cast<ResBase *>(object));
  return made.size();
}
