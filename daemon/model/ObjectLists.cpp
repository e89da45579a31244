// The directory's typed object lists: one mutex per list, one enumeration cursor per
// list for a single user at a time, walks that never move that cursor, and an index per
// list that every append and erase keeps in step.
#include <algorithm>
#include <cstring>

#include "daemon/model/ObjectDirectory.h"
#include "daemon/support/OmbrelTrace.h"

namespace {

// A Lists value is used directly as the index here, so the names must stand in the order of the
// enumerators.
constexpr const char *LIST_NAMES[] = {"LISTCLASS", "LISTRSRC", "LISTNODE",   "LISTROOT",   "LISTRG",
                                      "LISTMGDRSRC", "LISTMGDREL", "LISTEQU", "LISTINVALID"};
constexpr int NAMED_LISTS = sizeof LIST_NAMES / sizeof LIST_NAMES[0];

bool validList(Lists list) { return list >= 0 && list < LIST_COUNT; }

// LIST_NAMES has its own bound because LIST_COUNT is not derived from it; a list without a name
// gets the fallback text instead of a read past the table.
const char *listName(Lists list) { return list >= 0 && list < NAMED_LISTS ? LIST_NAMES[list] : "Unknown list"; }

}  // namespace

ObjectDirectory::ObjectDirectory() = default;

// Neither append nor erase takes the lock, so the caller must hold typed.lock around them.
void ObjectDirectory::TypedList::append(ResBase *object) {
  objects.push_back(object);
  index.appended(object, std::prev(objects.end()));
}

// The cursor and the index are dealt with while the position still refers to an element; after
// objects.erase it could not be read any more. The result is the position that follows.
ObjectDirectory::ListPos ObjectDirectory::TypedList::erase(ListPos position) {
  protectCursor(position);
  index.erasing(*position, position);
  return objects.erase(position);
}

// The buffer needs at least 13 bytes: the longest text, "Unknown list", has 12 characters and a
// terminator.
const char *ObjectDirectory::getListName(char *buffer, Lists list) {
  std::strcpy(buffer, listName(list));
  return buffer;
}

// Duplicates are not filtered: an object enqueued twice has two entries.
void ObjectDirectory::enqueue(Lists list, ResBase *object) {
  if (!validList(list)) return;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  size_t before = typed.objects.size();
  typed.append(object);
  size_t after = typed.objects.size();
  traceInfo(2, "TOLVA::enqueue() %s count %zu -> %zu", listName(list), before, after);
}

// Takes from the front while enqueue adds at the back, so objects leave in the order they came. An
// invalid or empty list yields null.
void ObjectDirectory::dequeue(Lists list, ResBase *&object) {
  object = nullptr;
  if (!validList(list)) return;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  if (!typed.objects.empty()) {
    object = typed.objects.front();
    typed.erase(typed.objects.begin());
  }
}

// The cursor stands on the object to return next, not on the one returned last. With A and B
// listed, a restart returns A and moves to B, the next call returns B and moves to the end, and
// the one after returns null.
ResBase *ObjectDirectory::enumerate(bool restart, Lists list, bool erase) {
  if (!validList(list)) return nullptr;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  if (restart) typed.cursor = typed.objects.begin();
  ResBase *object = nullptr;
  if (typed.cursor != typed.objects.end()) {
    object = *typed.cursor;
    // The erased position is no longer usable, so the cursor continues from the one erase returns.
    if (erase)
      typed.cursor = typed.erase(typed.cursor);
    else
      ++typed.cursor;
  }
  return object;
}

ResBase *ObjectDirectory::getFirst(Lists list, bool erase) { return enumerate(true, list, erase); }

ResBase *ObjectDirectory::getNext(Lists list, bool erase) { return enumerate(false, list, erase); }

// A position has no null value, so an invalid list falls back to LISTCLASS. An empty list gives
// its end, which eraseThis ignores.
ObjectDirectory::ListPos ObjectDirectory::lastElmt(Lists list) {
  if (!validList(list)) list = LISTCLASS;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  ListPos last = typed.objects.empty() ? typed.objects.end() : std::prev(typed.objects.end());
  return last;
}

ResBase *ObjectDirectory::lastElmtBase(Lists list) {
  if (!validList(list)) return nullptr;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  ResBase *last = typed.objects.empty() ? nullptr : typed.objects.back();
  return last;
}

int ObjectDirectory::getCount(Lists list) {
  if (!validList(list)) return 0;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  int count = static_cast<int>(typed.objects.size());
  return count;
}

void ObjectDirectory::eraseThis(Lists list, ListPos position) {
  if (!validList(list)) return;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  if (position != typed.objects.end()) typed.erase(position);
}

// Erases each position the index holds for the object, so no walk of the list is needed.
void ObjectDirectory::removeThis(Lists list, ResBase *object) {
  if (!validList(list)) return;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  size_t before = typed.objects.size();
  for (ListPos position : typed.index.placesOf(object)) typed.erase(position);
  size_t after = typed.objects.size();
  traceInfo(2, "TOLVA::removeThis() %s count %zu -> %zu", listName(list), before, after);
}

// Copies pointers only, in list order; the objects themselves are not kept alive by it.
std::vector<ResBase *> ObjectDirectory::snapshot(Lists list) {
  if (!validList(list)) return {};
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  std::vector<ResBase *> copy(typed.objects.begin(), typed.objects.end());
  return copy;
}

// The match runs under the list's lock, so it can read what it needs before the object can leave
// the list, as nodeNum2Name does with the name. Null entries are skipped before the match sees
// them.
ResBase *ObjectDirectory::findFirst(Lists list, const std::function<bool(ResBase *)> &match) {
  if (!validList(list)) return nullptr;
  TypedList &typed = lists[list];
  dorv_base::MutexLock guard(typed.lock);
  ResBase *found = nullptr;
  for (ResBase *object : typed.objects) {
    if (object && match(object)) {
      found = object;
      break;
    }
  }
  return found;
}
