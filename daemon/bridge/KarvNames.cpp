// Engine names: "name/Kind/class", and "name/Fixed/class/node" for a fixed resource.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "daemon/bridge/TOLVA_KARV.h"
#include "daemon/model/Resource.h"

namespace {

struct FreedText {
  void operator()(char *text) const { std::free(text); }
};
using Text = std::unique_ptr<char, FreedText>;

const char *kindWord(ResKind kind) {
  switch (kind) {
    case RESGROUP: return "ResGroup";
    case EQUIVALENCY: return "Equivalency";
    case RELATIONSHIP: return "Relationship";
    case FLOATING_RESOURCE: return "Float";
    case CONCURRENT_RESOURCE: return "Concurrent";
    case FIXED_RESOURCE: return "Fixed";
    case NODE: return "Node";
    default: return "Unknown";
  }
}

const char *orNull(const char *text) { return text != nullptr ? text : "(null)"; }

// The composed name, or "(to long)" above `limit` (`fixedLimit` for the four-part form).
char *composeName(ResBase *res, const char *name, std::size_t limit, std::size_t fixedLimit) {
  const ResKind kind = TOLVA_KARV::whatIs(res);
  Text className(res->getClassName());
  char *result = new char[255];
  std::size_t length;
  if (kind == FIXED_RESOURCE) {
    Node *node = static_cast<Resource *>(res)->getNode();
    Text nodeName(node != nullptr ? node->getName() : nullptr);
    length = static_cast<std::size_t>(std::snprintf(result, 255, "%s/%s/%s/%s", orNull(name), kindWord(kind),
                                                    orNull(className.get()), orNull(nodeName.get())));
    limit = fixedLimit;
  } else {
    length = static_cast<std::size_t>(
        std::snprintf(result, 255, "%s/%s/%s", orNull(name), kindWord(kind), orNull(className.get())));
  }
  if (length > limit) std::snprintf(result, 255, "%s", TOLVA_KARV::TOO_LONG);
  return result;
}

}  // namespace

ResKind TOLVA_KARV::whatIs(ResBase *res) {
  const ResKind kind = res->getKind();
  switch (kind) {
    case RESGROUP:
    case EQUIVALENCY:
    case RELATIONSHIP:
    case NODE:
      return kind;
    case RESOURCE: {
      const uint32_t type = static_cast<Resource *>(res)->getType();
      return type == 1 ? FLOATING_RESOURCE : type == 2 ? CONCURRENT_RESOURCE : FIXED_RESOURCE;
    }
    default:
      return UNDEFINED;
  }
}

char *TOLVA_KARV::getName(ResBase *res) {
  Text name(res->getName());
  return composeName(res, name.get(), MAX_NAME, MAX_FIXED_NAME);
}

char *TOLVA_KARV::getOldName(ResBase *res) {
  Text name(res->getOldName());
  if (name == nullptr) return nullptr;
  return composeName(res, name.get(), MAX_OLD_NAME, MAX_OLD_NAME);
}
