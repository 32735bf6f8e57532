// Silence cutting: after four blocks written directly, blocks are held back
// until a loud one comes, which writes them all; what is still held at the
// stop is dropped, so trailing silence never reaches the file.
#include <algorithm>
#include <limits>

#include "corvane/arith.h"
#include "corvane/cwave.h"

namespace corvane {

namespace {
constexpr std::int32_t kDirectBlocks = 4;
}  // namespace

void cWave::CutSilenceWrite(int i) {
  const platform::WAVEHDR& h = hdrIn[i];
  const std::uint32_t filled = std::min(h.dwBytesRecorded, h.dwBufferLength);
  if (g_CutDirectCount < kDirectBlocks) {
    g_CutDirectCount = arith::Add(g_CutDirectCount, 1);
    WriteFileIn(h.lpData, static_cast<std::int32_t>(filled));
  } else if (filled > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max() - g_HeldBytes)) {
    // The held count is 32-bit (2 GiB of quiet audio): a block that would
    // overflow it is not held. A loud block still writes what is held.
  } else if (filled > 0) {
    g_HeldData.emplace_back(h.lpData, h.lpData + filled);
    g_HeldBytes += static_cast<std::int32_t>(filled);
  }
  if (g_SoundIn) {
    for (const auto& block : g_HeldData) WriteFileIn(block.data(), static_cast<std::int32_t>(block.size()));
    g_HeldData.clear();
    g_HeldBytes = 0;
    g_SoundIn = false;
    g_CutDirectCount = 0;
  }
}

void cWave::DiscardHeldData() {
  g_HeldData.clear();
  g_HeldData.shrink_to_fit();
  g_HeldBytes = 0;
}

}  // namespace corvane
