/*
 * Keeps one map from device and inode to a weak reference, so that read-only opens of one file end
 * up on one FileDescriptor. ShareForReading fills or reuses an entry and the destructor of the
 * last holder removes it, both under the map's mutex. The references are weak, so the map itself
 * holds no file open.
 */
#include "platform/mmio/file_descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

namespace corvane::platform::mmio {

namespace {

// Files are told apart by device and inode: a file renamed over or
// replaced since is another file, with a descriptor of its own.
using FileKey = std::pair<dev_t, ino_t>;

struct Readers {
  std::mutex mutex;
  std::map<FileKey, std::weak_ptr<FileDescriptor>> byFile;
};

Readers& SharedReaders() {
  static Readers* readers = new Readers;  // outlives every open file
  return *readers;
}

bool KeyOf(int fd, FileKey& key) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ < 0) return;
  if (shared_) {
    Readers& readers = SharedReaders();
    std::lock_guard lock(readers.mutex);
    FileKey key;
    // The key is read from fd_ itself, so this has to come before the close.
    if (KeyOf(fd_, key)) {
      auto it = readers.byFile.find(key);
      // A new open may have put a live descriptor in this slot by now, so only an expired entry is
      // erased.
      if (it != readers.byFile.end() && it->second.expired()) readers.byFile.erase(it);
    }
  }
  ::close(fd_);
}

bool FileDescriptor::Close() {
  if (shared_ || fd_ < 0) return true;
  const bool closed = ::close(fd_) == 0;
  // Cleared even after a failed close, so the destructor cannot close a number the system may have
  // given to another file.
  fd_ = -1;
  return closed;
}

std::shared_ptr<FileDescriptor> ShareForReading(int fd) {
  FileKey key;
  if (!KeyOf(fd, key)) return std::make_shared<FileDescriptor>(fd, false);
  Readers& readers = SharedReaders();
  std::shared_ptr<FileDescriptor> kept;
  {
    std::lock_guard lock(readers.mutex);
    auto& slot = readers.byFile[key];
    kept = slot.lock();
    if (!kept) {
      kept = std::make_shared<FileDescriptor>(fd, true);
      slot = kept;
      return kept;
    }
  }
  ::close(fd);
  return kept;
}

}  // namespace corvane::platform::mmio
