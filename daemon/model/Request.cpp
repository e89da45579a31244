/*
 * Manages the memory behind a request record. The constructors and setters fill the owned fields,
 * release() gives them all back and leaves them empty, and clone() does the work of both the copy
 * constructor and assignment. Texts are freed with std::free and the token with delete, so
 * whatever fills a field must allocate it to match.
 */
#include "daemon/model/Request.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "daemon/model/Node.h"
#include "daemon/model/internal/ModelHelpers.h"
#include "platform/rmf/RMErrors.h"

namespace {
// Keeps "no text" apart from an empty text: null stays null, while "" gets a copy of its own.
char *copyOrNone(const char *text) { return text != nullptr ? copyText(text, "request::clone") : nullptr; }

zv_array_t *newIdArray(const std::vector<uint64_t> &ids) {
  zv_array_t *array = cu_new_array_1(static_cast<uint32_t>(ids.size()));
  if (array == nullptr) throw dorv_rmf2v::RMOperError("RMMakeArray", __LINE__, __FILE__, "malloc", ENOMEM);
  for (size_t i = 0; i < ids.size(); ++i) array->elements[i].u64 = ids[i];
  return array;
}
}  // namespace

request::request(uint32_t _action) : action(_action) {}

request::request(uint32_t _action, const char *_source, bool _complete) : action(_action) {
  source = copyOrNone(_source);
  if (!_complete) return;
  token = new token_t{};
  userID = copyText("", "request::request");
  comments = copyText("", "request::request");
  nodeIDs = newIdArray({});
}

request::request(const request &other) { clone(other); }

request &request::operator=(const request &other) {
  if (this != &other) clone(other);
  return *this;
}

request::~request() { release(); }

void request::release() {
  for (Node *node : nodes) node->decRef(false);
  nodes.clear();
  std::free(source);
  std::free(Nodes);
  std::free(userID);
  std::free(comments);
  cu_free_array_1(ZV_UINT64_ARRAY, nodeIDs);
  delete token;
  // Cleared so that clone() can refill the record and a second release() finds nothing to free.
  source = Nodes = userID = comments = nullptr;
  nodeIDs = nullptr;
  token = nullptr;
}

void request::clone(const request &other) {
  // The copy is made before this record lets go of its own fields: `other` may share them.
  request copy(other.action);
  copy.priority = other.priority;
  copy.flag = other.flag;
  // addNode takes a reference for the copy, so release() below cannot drop the last one on a node
  // that both records list.
  for (Node *node : other.nodes) copy.addNode(node);
  copy.source = copyOrNone(other.source);
  if (other.token != nullptr) copy.token = new token_t(*other.token);
  if (other.nodeIDs != nullptr) copy.nodeIDs = newIdArray(other.nodeIdList());
  copy.userID = copyOrNone(other.userID);
  copy.comments = copyOrNone(other.comments);
  copy.Nodes = copyOrNone(other.Nodes);
  // The allocations are done by now; an exception thrown during them leaves this record unchanged.
  release();
  priority = copy.priority;
  action = copy.action;
  flag = copy.flag;
  nodes.swap(copy.nodes);
  std::swap(source, copy.source);
  std::swap(token, copy.token);
  std::swap(nodeIDs, copy.nodeIDs);
  std::swap(userID, copy.userID);
  std::swap(comments, copy.comments);
  std::swap(Nodes, copy.Nodes);
}

// Priority, nodes and token play no part: two stops from "Operator" with priorities 0 and 2 are
// equal.
bool request::operator==(const request &other) const {
  if (source != nullptr && other.source != nullptr) return action == other.action && std::strcmp(source, other.source) == 0;
  if (source == nullptr && other.source == nullptr) return action == other.action;
  return false;
}

// `node` must not be null. A node added twice holds two references, and release() returns both.
void request::addNode(Node *node) {
  node->upRef(false, false);
  nodes.push_back(node);
}

std::vector<uint64_t> request::nodeIdList() const {
  std::vector<uint64_t> ids;
  if (nodeIDs == nullptr) return ids;
  for (uint32_t i = 0; i < nodeIDs->element_count; ++i) ids.push_back(nodeIDs->elements[i].u64);
  return ids;
}

void request::setNodeIds(const std::vector<uint64_t> &ids) {
  // Built before the old array is freed, so a failed allocation keeps the old ids.
  zv_array_t *array = newIdArray(ids);
  cu_free_array_1(ZV_UINT64_ARRAY, nodeIDs);
  nodeIDs = array;
}
