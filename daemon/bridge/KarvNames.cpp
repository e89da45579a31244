// Engine names: "name/Kind/class", and "name/Fixed/class/node" for a fixed resource.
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

// Every name fits: the longest limit is below it.
constexpr std::size_t NAME_SPACE = std::tuple_size_v<TOLVA_KARV::NameText>;
static_assert(TOLVA_KARV::MAX_OLD_NAME < NAME_SPACE && TOLVA_KARV::MAX_NAME < NAME_SPACE);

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

// A part of a name copied from its object, or "(null)" for none. It holds one character
// more than a name can take, so that a part cut short still reads as too long.
struct Part {
  char text[NAME_SPACE + 1];
  void keep(bool named) {
    if (!named) std::strcpy(text, "(null)");
  }
};

// The composed name in `result` (NAME_SPACE characters), or "(to long)" above `limit`
// (`fixedLimit` for the four-part form).
void composeName(ResBase *res, const char *name, std::size_t limit, std::size_t fixedLimit, char *result) {
  const ResKind kind = TOLVA_KARV::whatIs(res);
  Part className, nodeName;
  res->copyClassName(className.text, NAME_SPACE);
  const char *parts[4] = {orNull(name), kindWord(kind), className.text, nullptr};
  std::size_t count = 3;
  if (kind == FIXED_RESOURCE) {
    Node *node = static_cast<Resource *>(res)->getNode();
    nodeName.keep(node != nullptr && node->copyName(nodeName.text, NAME_SPACE));
    parts[count++] = nodeName.text;
    limit = fixedLimit;
  }
  std::size_t lengths[4];
  std::size_t length = count - 1;
  for (std::size_t i = 0; i < count; ++i) length += lengths[i] = std::strlen(parts[i]);
  if (length > limit) {
    std::strcpy(result, TOLVA_KARV::TOO_LONG);
    return;
  }
  char *at = result;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) *at++ = '/';
    std::memcpy(at, parts[i], lengths[i]);
    at += lengths[i];
  }
  *at = '\0';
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

void TOLVA_KARV::getName(ResBase *res, NameText &text) {
  Part name;
  name.keep(res->copyName(name.text, NAME_SPACE));
  composeName(res, name.text, MAX_NAME, MAX_FIXED_NAME, text.data());
}

char *TOLVA_KARV::getName(ResBase *res) {
  NameText text;
  getName(res, text);
  char *result = new char[NAME_SPACE];
  std::strcpy(result, text.data());
  return result;
}

char *TOLVA_KARV::getOldName(ResBase *res) {
  Text name(res->getOldName());
  if (name == nullptr) return nullptr;
  char *result = new char[NAME_SPACE];
  composeName(res, name.get(), MAX_OLD_NAME, MAX_OLD_NAME, result);
  return result;
}
