#include "platform/mmio/open_files.h"

#include "platform/internal/handle_table.h"
#include "platform/internal/reset_hook.h"

namespace corvane::platform::mmio {

namespace {
HandleTable<OpenFile>& Files() {
  static HandleTable<OpenFile> table;
  return table;
}

// Files left open by a test are closed (their buffers written) on reset.
const bool g_registered = RegisterResetHook([] { Files().Clear(); });
}  // namespace

HMMIO AddOpenFile(std::shared_ptr<OpenFile> file) { return Files().Add(std::move(file)); }
std::shared_ptr<OpenFile> FindOpenFile(HMMIO h) { return Files().Get(h); }
std::shared_ptr<OpenFile> RemoveOpenFile(HMMIO h) { return Files().Remove(h); }

}  // namespace corvane::platform::mmio
