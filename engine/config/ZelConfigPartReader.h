#pragma once

// The reader of a configuration part file. It owns the file's bytes, which it converts in
// place and which its procedures point into, so that the bytes live exactly as long as the
// reader, wherever it goes (the part, then the work item's reader that takes it over).
#include <cstddef>
#include <memory>

#include "engine/language/InpMsg.h"

namespace ZelConfigPartReaderDetail {
// A base that is destroyed after the reader, so that the bytes outlive every part of it.
struct Bytes {
  std::unique_ptr<unsigned char[]> pData;
  std::size_t uLength = 0;
};
}  // namespace ZelConfigPartReaderDetail

class ZelConfigPartReader : private ZelConfigPartReaderDetail::Bytes, public ZelDataVector::InpMsg {
 public:
  ZelConfigPartReader(std::unique_ptr<unsigned char[]> data, std::size_t length, ZelPart::Request *requestPart,
                      ZelImmStr::Dictionary *dictionary, ZelDataVector::Procedure::Factory *globalProcedureFactory)
      : Bytes{std::move(data), length}, InpMsg(requestPart, dictionary, globalProcedureFactory) {
    setListing(nullptr);
  }

  unsigned char *getData() const { return pData.get(); }
  std::size_t getLength() const { return uLength; }
};
