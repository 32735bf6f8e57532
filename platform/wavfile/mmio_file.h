// An open multimedia file, closed on every way out; Close reports what the
// close wrote.
#pragma once

#include "corvane/platform/mmio.h"

namespace corvane::platform::wavfile {

class MmioFile {
 public:
  explicit MmioFile(HMMIO h) : h_(h) {}
  ~MmioFile() {
    if (h_) mmioClose(h_, 0);
  }
  MmioFile(const MmioFile&) = delete;
  MmioFile& operator=(const MmioFile&) = delete;
  HMMIO get() const { return h_; }
  MMRESULT Close() {
    const MMRESULT r = mmioClose(h_, 0);
    h_ = 0;
    return r;
  }

 private:
  HMMIO h_;
};

}  // namespace corvane::platform::wavfile
