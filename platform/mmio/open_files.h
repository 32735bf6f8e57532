// The files opened by mmioOpenA, by handle.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "corvane/platform/mmio.h"
#include "platform/internal/fault_check.h"
#include "platform/mmio/buffered_file.h"

namespace corvane::platform::mmio {

struct OpenFile {
  OpenFile(std::shared_ptr<FileDescriptor> descriptor, std::size_t bufferSize, std::int64_t fileSize, bool read,
           bool write)
      : file(std::move(descriptor), bufferSize, fileSize), canRead(read), canWrite(write) {}
  std::mutex mutex;
  BufferedFile file;
  bool canRead;
  bool canWrite;
};

HMMIO AddOpenFile(std::shared_ptr<OpenFile> file);
std::shared_ptr<OpenFile> FindOpenFile(HMMIO h);
std::shared_ptr<OpenFile> RemoveOpenFile(HMMIO h);

// The file service's fault check: the injected result of `call` when a
// fault is armed for it.
using faults::InjectedResult;

}  // namespace corvane::platform::mmio
