// Filling a variable-size telephony record: the fixed part first, then the
// variable fields one after another behind it, each placed by an offset and
// size pair of the fixed part when it fits within the caller's total size.
// The needed size counts every field, fitting or not.
#pragma once

#include <cstring>
#include <string_view>

#include "corvane/platform/tapi.h"

namespace corvane::platform::telephony {

class RecordWriter {
 public:
  // Clears the fixed part except its total size. The caller has checked
  // that the total size holds the fixed part.
  RecordWriter(void* record, DWORD fixedSize)
      : base_(static_cast<unsigned char*>(record)), fixed_(fixedSize), used_(fixedSize), needed_(fixedSize) {
    std::memcpy(&total_, base_, sizeof total_);
    std::memset(base_ + sizeof total_, 0, fixedSize - sizeof total_);
  }

  // Places raw bytes; an empty field stays at size 0, offset 0.
  void Put(DWORD& size, DWORD& offset, std::string_view bytes) {
    if (bytes.empty()) return;
    const DWORD length = static_cast<DWORD>(bytes.size());
    needed_ += length;
    if (length > total_ - used_) return;
    std::memcpy(base_ + used_, bytes.data(), length);
    offset = used_;
    size = length;
    used_ += length;
  }

  // Places a text with its terminating zero.
  void PutText(DWORD& size, DWORD& offset, std::string_view text) {
    if (text.empty()) return;
    std::string withNul(text);
    withNul.push_back('\0');
    Put(size, offset, withNul);
  }

  // Writes the needed and used sizes (the second and third fields).
  void Finish() {
    std::memcpy(base_ + 4, &needed_, sizeof needed_);
    std::memcpy(base_ + 8, &used_, sizeof used_);
  }

 private:
  unsigned char* base_;
  DWORD fixed_;
  DWORD total_ = 0;
  DWORD used_;
  DWORD needed_;
};

}  // namespace corvane::platform::telephony
