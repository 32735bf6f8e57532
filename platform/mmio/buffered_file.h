// A file descriptor with one buffer window for reads and writes, and a
// position that may lie past the end of the file. Positions and sizes are
// kept within 2 GiB - 1 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/mmio/file_descriptor.h"

namespace corvane::platform::mmio {

inline constexpr std::int64_t kMaxFileOffset = 0x7FFFFFFF;

class BufferedFile {
 public:
  // Reads and writes through `descriptor`, whose file is `fileSize` bytes
  // long now. bufferSize 0: every read and write goes to the file at once.
  BufferedFile(std::shared_ptr<FileDescriptor> descriptor, std::size_t bufferSize, std::int64_t fileSize);
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Bytes read (fewer at the end of the file), -1 on error.
  std::int64_t Read(std::uint8_t* out, std::int64_t count);
  // Bytes written, -1 on error (also when the file would grow past the
  // offset limit; nothing is written then).
  std::int64_t Write(const std::uint8_t* in, std::int64_t count);
  // Moves to `offset` (0 to the offset limit); false when out of range.
  bool Seek(std::int64_t offset);
  std::int64_t position() const { return position_; }
  // Length of the file including what is still buffered.
  std::int64_t size() const;
  bool Flush();
  // Flushes and lets the descriptor go; false when the flush or the close
  // of a descriptor of its own failed.
  bool Close();

 private:
  bool Contains(std::int64_t offset) const {
    return offset >= bufferStart_ && offset < bufferStart_ + static_cast<std::int64_t>(bufferLength_);
  }
  bool Fill(std::int64_t offset);

  int fd() const { return descriptor_->fd(); }

  std::shared_ptr<FileDescriptor> descriptor_;
  // The window's bytes are only read back after a read or a write put
  // them there: it is left uninitialised, so opening a file touches none
  // of its memory.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_;
  std::int64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;  // valid bytes in the window
  bool dirty_ = false;            // the window holds bytes not yet in the file
  std::int64_t position_ = 0;
  std::int64_t diskSize_ = 0;
};

}  // namespace corvane::platform::mmio
