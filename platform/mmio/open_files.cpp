#include "platform/mmio/open_files.h"

#include "corvane/platform/faults.h"
#include "corvane/platform/handle_table.h"
#include "corvane/platform/reset.h"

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

template <typename Result>
std::optional<Result> InjectedResult(std::string_view call) {
  if (auto fault = faults::Check(call)) return static_cast<Result>(fault->result);
  return std::nullopt;
}

template std::optional<std::uint32_t> InjectedResult<std::uint32_t>(std::string_view);
template std::optional<std::int32_t> InjectedResult<std::int32_t>(std::string_view);

}  // namespace corvane::platform::mmio
