// The descriptors behind open files. A file opened for reading only shares
// one descriptor with every other read-only open of the same file: reads go
// through pread, which keeps no position in the descriptor, so any number
// of readers use it at once. A host that plays one greeting into many calls
// holds one descriptor for it instead of one per call. A file opened for
// writing keeps a descriptor of its own.
#pragma once

#include <memory>

namespace corvane::platform::mmio {

class FileDescriptor {
 public:
  // Takes ownership of fd.
  FileDescriptor(int fd, bool shared) : fd_(fd), shared_(shared) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int fd() const { return fd_; }
  bool shared() const { return shared_; }
  // Closes a descriptor of its own at once; false when the close failed.
  // A shared one is closed when its last reader lets it go.
  bool Close();

 private:
  int fd_;
  bool shared_;
};

// The descriptor for a read-only open of the file that `fd` (just opened,
// ownership taken) refers to: `fd` itself, kept for the next readers, or
// the one already kept for the same file, with `fd` closed.
std::shared_ptr<FileDescriptor> ShareForReading(int fd);

}  // namespace corvane::platform::mmio
