/*
 * Reads and writes a file through one window of buffered bytes, at a position of its own. Read
 * copies from the window and refills it with Fill; Write adds to the window and marks it dirty.
 * Flush must come before the window moves or a direct transfer passes it, or buffered writes would
 * be lost or missed. Transfers at least as large as the window that fall outside it skip the
 * buffer.
 */
#include "platform/mmio/buffered_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "corvane/platform/memory.h"

namespace corvane::platform::mmio {

namespace {

// pread may return less than asked, so this loops; a result below count means the end of the file.
// It leaves the descriptor's own offset alone.
std::int64_t ReadAt(int fd, std::uint8_t* out, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(static_cast<std::uint32_t>(errno));
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool WriteAt(int fd, const std::uint8_t* in, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(static_cast<std::uint32_t>(errno));
      // Part of the data may already be in the file at this point.
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

BufferedFile::BufferedFile(std::shared_ptr<FileDescriptor> descriptor, std::size_t bufferSize,
                           std::int64_t fileSize)
    : descriptor_(std::move(descriptor)),
      buffer_(bufferSize > 0 ? std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize) : nullptr),
      capacity_(bufferSize),
      diskSize_(fileSize) {}

BufferedFile::~BufferedFile() {
  if (descriptor_) Close();
}

std::int64_t BufferedFile::size() const {
  // The window can reach past the end on disk: 100 bytes on disk and 30 buffered from offset 90
  // make 120.
  return std::max(diskSize_, bufferStart_ + static_cast<std::int64_t>(bufferLength_));
}

bool BufferedFile::Flush() {
  if (!dirty_) return true;
  // On failure the window stays dirty, so a later Flush tries the same bytes again.
  if (!WriteAt(fd(), buffer_.get(), bufferLength_, bufferStart_)) return false;
  dirty_ = false;
  diskSize_ = std::max(diskSize_, bufferStart_ + static_cast<std::int64_t>(bufferLength_));
  return true;
}

bool BufferedFile::Fill(std::int64_t offset) {
  if (!Flush()) return false;
  bufferStart_ = offset;
  // Emptied before reading, so a failed read does not leave old bytes labelled with the new
  // offset.
  bufferLength_ = 0;
  const std::int64_t n = ReadAt(fd(), buffer_.get(), capacity_, offset);
  if (n < 0) return false;
  bufferLength_ = static_cast<std::size_t>(n);
  return true;
}

std::int64_t BufferedFile::Read(std::uint8_t* out, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count && position_ < size()) {
    if (!Contains(position_)) {
      const std::int64_t left = count - done;
      // With capacity 0 this holds for every read, so an unbuffered file takes the direct path.
      if (left >= static_cast<std::int64_t>(capacity_)) {
        // A large read goes straight to the file, past the window.
        if (!Flush()) return -1;
        const std::int64_t n = ReadAt(fd(), out + done, static_cast<std::size_t>(left), position_);
        if (n < 0) return -1;
        done += n;
        position_ += n;
        break;
      }
      if (!Fill(position_)) return -1;
      if (!Contains(position_)) break;  // nothing there after all
    }
    const std::int64_t inWindow = bufferStart_ + static_cast<std::int64_t>(bufferLength_) - position_;
    const std::int64_t n = std::min(count - done, inWindow);
    std::memcpy(out + done, buffer_.get() + (position_ - bufferStart_), static_cast<std::size_t>(n));
    done += n;
    position_ += n;
  }
  return done;
}

std::int64_t BufferedFile::Write(const std::uint8_t* in, std::int64_t count) {
  // Subtracting avoids overflow: at position 0x7FFFFFF0 there is room for 15 bytes, and a write of
  // 16 is refused whole.
  if (count > kMaxFileOffset - position_) return -1;
  const std::int64_t capacity = static_cast<std::int64_t>(capacity_);
  std::int64_t done = 0;
  while (done < count) {
    // The window takes bytes that continue it without a gap.
    const bool joins = position_ >= bufferStart_ &&
                       position_ <= bufferStart_ + static_cast<std::int64_t>(bufferLength_) &&
                       position_ < bufferStart_ + capacity;
    // With capacity 8 and 5 bytes from offset 0, position 5 joins, but 6 would leave a gap and 8
    // is beyond the window. With capacity 0 nothing joins.
    if (!joins) {
      if (!Flush()) return -1;
      if (count - done >= capacity) {
        if (!WriteAt(fd(), in + done, static_cast<std::size_t>(count - done), position_)) return -1;
        position_ += count - done;
        diskSize_ = std::max(diskSize_, position_);
        // The window may hold bytes this write replaced.
        bufferLength_ = 0;
        return count;
      }
      bufferStart_ = position_;
      bufferLength_ = 0;
    }
    const std::int64_t at = position_ - bufferStart_;
    const std::int64_t n = std::min(count - done, capacity - at);
    std::memcpy(buffer_.get() + at, in + done, static_cast<std::size_t>(n));
    // Overwriting inside the window must not shorten it: 2 bytes written at 3 in a window of 8
    // leave 8 valid.
    bufferLength_ = std::max(bufferLength_, static_cast<std::size_t>(at + n));
    dirty_ = true;
    done += n;
    position_ += n;
  }
  return done;
}

bool BufferedFile::Seek(std::int64_t offset) {
  if (offset < 0 || offset > kMaxFileOffset) return false;
  // The window and the file size stay as they are; a later write past the end leaves a gap that
  // reads as zeros.
  position_ = offset;
  return true;
}

bool BufferedFile::Close() {
  const bool flushed = Flush();
  // Closes even when the flush failed. The descriptor is gone afterwards, which also keeps the
  // destructor from closing twice.
  const bool closed = descriptor_->Close();
  descriptor_.reset();
  return flushed && closed;
}

}  // namespace corvane::platform::mmio
