// The directory's typed object lists: one mutex per list, one enumeration cursor per
// list for a single user at a time, and walks that never move that cursor.
#include <algorithm>
#include <cstring>

#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

constexpr const char *LIST_NAMES[] = {"LISTCLASS", "LISTRSRC", "LISTNODE",   "LISTROOT",   "LISTRG",
                                      "LISTMGDRSRC", "LISTMGDREL", "LISTEQU", "LISTINVALID"};
constexpr int NAMED_LISTS = sizeof LIST_NAMES / sizeof LIST_NAMES[0];

bool validList(Lists list) { return list >= 0 && list < LIST_COUNT; }

const char *listName(Lists list) { return list >= 0 && list < NAMED_LISTS ? LIST_NAMES[list] : "Unknown list"; }

}  // namespace

ObjectDirectory::ObjectDirectory() {
  for (int l = 0; l < LIST_COUNT; ++l) iters[l] = lists[l].end();
}

const char *ObjectDirectory::getListName(char *buffer, Lists list) {
  std::strcpy(buffer, listName(list));
  return buffer;
}

void ObjectDirectory::protectCursor(Lists list, ListPos position) {
  if (iters[list] == position) ++iters[list];
}

void ObjectDirectory::enqueue(Lists list, ResBase *object) {
  if (!validList(list)) return;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  size_t before = lists[list].size();
  lists[list].push_back(object);
  size_t after = lists[list].size();
  traceInfo(2, "TOLVA::enqueue() %s count %zu -> %zu", listName(list), before, after);
}

void ObjectDirectory::dequeue(Lists list, ResBase *&object) {
  object = nullptr;
  if (!validList(list)) return;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  if (!lists[list].empty()) {
    protectCursor(list, lists[list].begin());
    object = lists[list].front();
    lists[list].pop_front();
  }
}

ResBase *ObjectDirectory::enumerate(bool restart, Lists list, bool erase) {
  if (!validList(list)) return nullptr;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  if (restart) iters[list] = lists[list].begin();
  ResBase *object = nullptr;
  if (iters[list] != lists[list].end()) {
    object = *iters[list];
    if (erase)
      iters[list] = lists[list].erase(iters[list]);
    else
      ++iters[list];
  }
  return object;
}

ResBase *ObjectDirectory::getFirst(Lists list, bool erase) { return enumerate(true, list, erase); }

ResBase *ObjectDirectory::getNext(Lists list, bool erase) { return enumerate(false, list, erase); }

ObjectDirectory::ListPos ObjectDirectory::lastElmt(Lists list) {
  if (!validList(list)) list = LISTCLASS;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  ListPos last = lists[list].empty() ? lists[list].end() : std::prev(lists[list].end());
  return last;
}

ResBase *ObjectDirectory::lastElmtBase(Lists list) {
  if (!validList(list)) return nullptr;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  ResBase *last = lists[list].empty() ? nullptr : lists[list].back();
  return last;
}

int ObjectDirectory::getCount(Lists list) {
  if (!validList(list)) return 0;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  int count = static_cast<int>(lists[list].size());
  return count;
}

void ObjectDirectory::eraseThis(Lists list, ListPos position) {
  if (!validList(list)) return;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  if (position != lists[list].end()) {
    protectCursor(list, position);
    lists[list].erase(position);
  }
}

void ObjectDirectory::removeThis(Lists list, ResBase *object) {
  if (!validList(list)) return;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  size_t before = lists[list].size();
  for (auto it = lists[list].begin(); it != lists[list].end();) {
    if (*it != object) {
      ++it;
      continue;
    }
    protectCursor(list, it);
    it = lists[list].erase(it);
  }
  size_t after = lists[list].size();
  traceInfo(2, "TOLVA::removeThis() %s count %zu -> %zu", listName(list), before, after);
}

std::vector<ResBase *> ObjectDirectory::snapshot(Lists list) {
  if (!validList(list)) return {};
  std::lock_guard<std::mutex> guard(listLocks[list]);
  std::vector<ResBase *> copy(lists[list].begin(), lists[list].end());
  return copy;
}

ResBase *ObjectDirectory::findFirst(Lists list, const std::function<bool(ResBase *)> &match) {
  if (!validList(list)) return nullptr;
  std::lock_guard<std::mutex> guard(listLocks[list]);
  ResBase *found = nullptr;
  for (ResBase *object : lists[list]) {
    if (object && match(object)) {
      found = object;
      break;
    }
  }
  return found;
}
