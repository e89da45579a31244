// Installs one of the running binder's globals (its trace sink, its engine) for the lifetime
// of a scope and restores the previous value afterwards.
#pragma once

namespace zelbind {

template <typename T, T *(*Get)(), void (*Set)(T *)>
class BinderScope {
 public:
  explicit BinderScope(T *value) : previous_(Get()) { Set(value); }
  ~BinderScope() { Set(previous_); }
  BinderScope(const BinderScope &) = delete;
  BinderScope &operator=(const BinderScope &) = delete;

 private:
  T *previous_;
};

}  // namespace zelbind
