#pragma once

namespace ZelDataVector {

// What the reader needs of the engine structure's interned-string dictionary: the texts of a
// global procedure are interned there and their uses given back when the procedure goes.
class TextInterner {
 public:
  using Handle = const void *;

  virtual ~TextInterner() = default;
  // The handle of the text with one more use, interning it when absent.
  virtual Handle acquireHandle(const char *text) = 0;
  // Gives back one use; a null handle is ignored.
  virtual void releaseHandle(Handle handle) = 0;
};

}  // namespace ZelDataVector
