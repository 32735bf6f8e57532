// Starting a playback: the file, the device, the buffer headers and the
// three priming notifications.
#include <algorithm>

#include "corvane/cwave.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/mmio.h"
#include "corvane/platform/wave_device.h"
#include "wave/device_format.h"

namespace corvane {

namespace {
constexpr std::int32_t kDefaultDevice = -1;
constexpr std::int32_t kDefaultBufferSize = 800;
}  // namespace

ResultCode cWave::PlayStart(const std::u16string& File) {
  std::int32_t device = kDefaultDevice;
  return PlayStart(File, device);
}

ResultCode cWave::PlayStart(const std::u16string& File, std::int32_t DeviceIndex) {
  std::int32_t bufferSize = kDefaultBufferSize;
  return PlayStart(File, DeviceIndex, bufferSize);
}

ResultCode cWave::PlayStart(const std::u16string& File, std::int32_t DeviceIndex, std::int32_t BufferSize) {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  if (g_Playing) return cwave_code::kAlreadyPlaying;
  // Without a file there is nothing to play and no buffer to queue.
  if (File.empty()) return cwave_code::kCannotOpenFile;
  g_CurBufOut = 2;
  g_BufferSizeOut = BufferSize;
  ResultCode r;
  try {
    r = OpenFile(File);
    if (r != 0) return r;
    r = OpenWaveOut(DeviceIndex);
  } catch (...) {
    AbandonStart();
    throw;
  }
  if (r != 0) {
    AbandonStart();
    return r;
  }
  g_Playing = true;
  g_PlayDone = false;
  return 0;
}

ResultCode cWave::OpenWaveOut(std::int32_t DeviceIndex) {
  using namespace platform;
  // The device gets the whole format chunk as far as it was kept, so that
  // formats with more than ten extra bytes are described completely.
  const DeviceFormat format(g_FormatChunk, std::max<std::size_t>(g_FormatChunkLength, sizeof g_FormatFile));
  std::uint32_t flags = CALLBACK_WINDOW;
  if (DeviceIndex != kDefaultDevice) flags |= WAVE_MAPPED;
  HWAVEOUT device = 0;
  const auto callback = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(g_hWnd));
  if (MMRESULT r = waveOutOpen(&device, static_cast<std::uint32_t>(DeviceIndex), format.get(), callback, 0, flags))
    return static_cast<ResultCode>(r);
  g_hWaveOut = device;
  // The buffers of a size left to the control (see OpenFile).
  if (g_pBufOut[0] == nullptr) {
    if (ResultCode r = AllocatePlayBuffers()) return r;
  }

  for (int i = 0; i < kBuffers; ++i) {
    hdr[i] = WAVEHDR{};
    hdr[i].lpData = reinterpret_cast<char*>(g_pBufOut[i]);
    hdr[i].dwBufferLength = static_cast<std::uint32_t>(g_BufferSizeOut);
    if (MMRESULT r = waveOutPrepareHeader(g_hWaveOut, &hdr[i], sizeof(WAVEHDR))) return static_cast<ResultCode>(r);
  }
  g_PlayBase = FileOffset();
  g_PlayedAtBase = 0;
  g_DoneCount = 0;

  // The three notifications stand in for three returned buffers: once the
  // message loop runs again they fill and queue buffers 0, 1 and 2. They
  // carry the device's handle like the device's own notifications.
  for (int i = 0; i < kBuffers; ++i) {
    if (!PostMessage(g_hWnd, MM_WOM_DONE, static_cast<WParam>(g_hWaveOut), 0))
      return static_cast<ResultCode>(MMSYSERR_ERROR);
  }
  g_MoreToPlay = true;
  g_PausedOut = false;
  return 0;
}

// Releases what a start that failed had acquired. A device that was opened
// is closed without a DonePlay for its close notification.
void cWave::AbandonStart() {
  using namespace platform;
  if (g_hWaveOut != 0) {
    for (int i = 0; i < kBuffers; ++i) waveOutUnprepareHeader(g_hWaveOut, &hdr[i], sizeof(WAVEHDR));
    if (waveOutClose(g_hWaveOut) == MMSYSERR_NOERROR) g_SilentOut.push_back(g_hWaveOut);
    g_hWaveOut = 0;
  }
  for (auto& h : hdr) h = WAVEHDR{};
  ReleasePlayBuffers();
  if (g_hmmioPlay != 0) CloseFile();
  g_MoreToPlay = false;
}

}  // namespace corvane
