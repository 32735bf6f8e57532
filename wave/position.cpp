// Where the playback is: in blocks of the file, as a percentage and in
// seconds; and moving the file's read position by percentage or second.
#include "corvane/arith.h"
#include "corvane/cwave.h"
#include "corvane/platform/mmio.h"
#include "corvane/platform/wave_device.h"

namespace corvane {

namespace {
// Bytes the device has played since it was opened (or last reset). A
// device that answers in another unit gives no byte count.
bool DeviceBytesPlayed(platform::HWAVEOUT device, std::int32_t& bytes) {
  platform::MMTIME t{};
  t.wType = platform::TIME_BYTES;
  if (platform::waveOutGetPosition(device, &t, sizeof t) != 0 || t.wType != platform::TIME_BYTES) return false;
  bytes = arith::ToInt32(t.u.cb);
  return true;
}
}  // namespace

std::int32_t cWave::FileOffset() const { return platform::mmioSeek(g_hmmioPlay, 0, SEEK_CUR); }

std::int32_t cWave::GetLengthBlocks() const {
  if (!g_FileOpen) return 0;
  try {
    return arith::Div(g_DataSize, g_FormatFile.nBlockAlign);
  } catch (...) {
    return 0;
  }
}

// The play block counts from the offset of the last seek (or the data
// start): the device's bytes played since then are added to it.
std::int32_t cWave::GetPlayBlock() const {
  if (!g_FileOpen) return 0;
  std::int32_t played = 0;
  if (DeviceBytesPlayed(g_hWaveOut, played)) {
    // A reset starts the device's count again from 0.
    const std::int32_t since = played >= g_PlayedAtBase ? played - g_PlayedAtBase : played;
    return arith::Div(arith::Add(g_PlayBase, since), g_FormatFile.nBlockAlign);
  }
  return arith::Div(FileOffset(), g_FormatFile.nBlockAlign);
}

std::int32_t cWave::GetPositionSlider() {
  RequireOwnThread(__func__);
  std::int32_t b = 0;
  try {
    b = GetPlayBlock();
  } catch (...) {
  }
  if (b <= 0) return 0;
  const std::int32_t t = GetLengthBlocks();
  std::int32_t p = b;
  try {
    p = arith::RoundToInt32(static_cast<double>(b) / t * 100);
  } catch (...) {
  }
  return p > 0 ? p : 0;
}

void cWave::SetPlayBase(std::int32_t offset) {
  g_PlayBase = offset;
  std::int32_t played = 0;
  g_PlayedAtBase = DeviceBytesPlayed(g_hWaveOut, played) ? played : 0;
}

std::int32_t cWave::FileSeek(std::int32_t& lPosition) {
  RequireOwnThread(__func__);
  const std::int32_t t = GetLengthBlocks();
  const std::int32_t y = arith::RoundToInt32(lPosition / 100.0 * t);
  lPosition = y;
  const std::int32_t k = arith::Mul(y, g_FormatFile.nBlockAlign);
  if (g_FileOpen && k >= 0 && k < g_DataSize) {
    const std::int32_t offset = platform::mmioSeek(g_hmmioPlay, arith::Add(g_DataStart, k), SEEK_SET);
    SetPlayBase(offset);
    return offset;
  }
  return 0;
}

std::int32_t cWave::FileSeekSec(std::int32_t lPositionSec) {
  RequireOwnThread(__func__);
  const std::int32_t k = arith::Mul(g_FormatFile.nAvgBytesPerSec, lPositionSec);
  if (g_FileOpen && k >= 0 && k < g_DataSize) {
    const std::int32_t offset = platform::mmioSeek(g_hmmioPlay, arith::Add(g_DataStart, k), SEEK_SET);
    SetPlayBase(offset);
    return offset;
  }
  return 0;
}

std::int32_t cWave::GetPositionSeconds() {
  RequireOwnThread(__func__);
  platform::MMTIME t{};
  t.wType = platform::TIME_SAMPLES;
  if (platform::MMRESULT r = platform::waveOutGetPosition(g_hWaveOut, &t, sizeof t))
    return static_cast<std::int32_t>(r);
  if (t.wType == platform::TIME_MS) return arith::Div(arith::ToInt32(t.u.ms), 1000);
  if (t.wType == platform::TIME_SAMPLES) return arith::Div(arith::ToInt32(t.u.sample), g_FormatFile.nSamplesPerSec);
  return 0;
}

}  // namespace corvane
