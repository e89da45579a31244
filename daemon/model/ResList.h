#pragma once
// A list of model objects. An object's own reverse lists are plain ResLists. A walk copy
// (ResBase::getPtr with actual false) holds one reference on every entry, so that no entry
// is destroyed while a thread walks the copy; deleting the copy gives them back, and the
// last holder destroys an object marked for deletion. Delete a walk copy while holding no
// model object's lock.
#include <list>

class ResBase;

class ResList : public std::list<ResBase *> {
 public:
  ResList() = default;
  ResList(const ResList &) = delete;
  ResList &operator=(const ResList &) = delete;
  // Moves the entries, with their references when the list holds them.
  ResList(ResList &&other) noexcept : std::list<ResBase *>(std::move(other)), holdsReferences_(other.holdsReferences_) {
    other.clear();
    other.holdsReferences_ = false;
  }
  ~ResList();

  // A walk copy of `from`: every entry that is not already gone, each with a reference.
  static ResList *walkCopy(const ResList &from);
  bool holdsReferences() const { return holdsReferences_; }
  // Takes `object` off the list, giving its reference back when the list holds one.
  void release(ResBase *object);

 private:
  bool holdsReferences_ = false;
};

// Appends every entry of `from` to `to`, in order (no references are taken or given).
void copyList(const std::list<ResBase *> &from, std::list<ResBase *> &to);
