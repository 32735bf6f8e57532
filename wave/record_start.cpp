// Starting a recording: the format check, the output file, the device with
// its three buffers, and the analysis conversion.
#include "corvane/arith.h"
#include "corvane/cwave.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/wave_device.h"
#include "wave/device_format.h"
#include "wave/locked_block.h"
#include "wave/pcm_format.h"

namespace corvane {

namespace {
constexpr std::int32_t kDefaultRecordBufferSize = 8000;
}  // namespace

ResultCode cWave::RecordStart(std::int32_t DeviceIndex, const std::u16string& sFileName,
                              const WaveFormat& InputFormat) {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  return RecordStart(DeviceIndex, sFileName, InputFormat, kDefaultRecordBufferSize);
}

ResultCode cWave::RecordStart(std::int32_t DeviceIndex, const std::u16string& sFileName,
                              const WaveFormat& InputFormat, std::int32_t BufferSize) {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  if (g_Recording) return cwave_code::kAlreadyRecording;
  const std::int32_t inOut = WAVEIN;
  if (ResultCode r = CheckDeviceFormat(DeviceIndex, inOut, InputFormat)) return r;
  // A buffer that cannot hold one sample frame would come back empty at
  // once, again and again.
  if (BufferSize <= 0 || BufferSize < InputFormat.nBlockAlign)
    return static_cast<ResultCode>(platform::MMSYSERR_INVALPARAM);
  g_BufferSizeIn = BufferSize;
  DiscardHeldData();
  g_CutDirectCount = 0;
  CopyWaveFormat(InputFormat, g_FormatIn);
  if (!sFileName.empty()) {
    g_FileOpenIn = true;
    if (!OpenFileIn(sFileName, g_FormatIn)) {
      RaiseErrLastError("RecordACMStart:OpenFileIn", 0, platform::GetLastError());
      return cwave_code::kCannotOpenFile;
    }
  }
  if (ResultCode r = StartRecording(DeviceIndex)) return r;
  OpenVisIn();
  g_Recording = true;
  return 0;
}

ResultCode cWave::RecordStartX(std::int32_t DeviceIndex, const std::u16string& sFileName,
                               std::int32_t nSamplesPerSec, std::int32_t wBitsPerSample, std::int32_t nChannels,
                               std::int32_t BufferSize) {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  const WaveFormat format = PcmWaveFormat(nSamplesPerSec, arith::ToInt16(wBitsPerSample), arith::ToInt16(nChannels));
  return RecordStart(DeviceIndex, sFileName, format, BufferSize);
}

ResultCode cWave::StartRecording(std::int32_t device) {
  using namespace platform;
  // A device left open by a start that failed still holds the buffers'
  // addresses: it lets go of them before they are replaced.
  if (g_DeviceOpenIn) {
    waveInReset(g_hWaveIn);
    for (int i = 0; i < kBuffers; ++i) waveInUnprepareHeader(g_hWaveIn, &hdrIn[i], sizeof(WAVEHDR));
    if (waveInClose(g_hWaveIn) == MMSYSERR_NOERROR) g_DeviceOpenIn = false;
  }
  const DeviceFormat format(&g_FormatIn, sizeof g_FormatIn);
  const auto callback = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(g_hWnd));
  HWAVEIN opened = 0;
  if (MMRESULT r = waveInOpen(&opened, static_cast<std::uint32_t>(device), format.get(), callback, 0, CALLBACK_WINDOW))
    return static_cast<ResultCode>(r);
  g_hWaveIn = opened;
  g_DeviceOpenIn = true;

  for (int i = 0; i < kBuffers; ++i) {
    g_QueuedIn[i] = false;
    ReleaseLockedBlock(g_hMemIn[i], g_pBufIn[i]);
    // Only the bytes the device reports recorded are ever read, so the
    // buffers are not cleared first: their pages are first touched when
    // the device fills them, not all at once when a burst of calls starts.
    g_hMemIn[i] = MemAllocForOverwrite(static_cast<std::size_t>(g_BufferSizeIn));
    if (g_hMemIn[i] != 0) g_pBufIn[i] = static_cast<char*>(MemLock(g_hMemIn[i]));
    if (g_pBufIn[i] == nullptr) {
      // No header may keep pointing at a buffer that is gone.
      hdrIn[i] = WAVEHDR{};
      return static_cast<ResultCode>(MMSYSERR_NOMEM);
    }
    hdrIn[i] = WAVEHDR{};
    hdrIn[i].lpData = g_pBufIn[i];
    hdrIn[i].dwBufferLength = static_cast<std::uint32_t>(g_BufferSizeIn);
  }
  for (int i = 0; i < kBuffers; ++i) {
    if (MMRESULT r = waveInPrepareHeader(g_hWaveIn, &hdrIn[i], sizeof(WAVEHDR))) return static_cast<ResultCode>(r);
  }
  for (int i = 0; i < kBuffers; ++i) {
    if (MMRESULT r = waveInAddBuffer(g_hWaveIn, &hdrIn[i], sizeof(WAVEHDR))) return static_cast<ResultCode>(r);
    g_QueuedIn[i] = true;
  }
  g_CurBufIn = 2;
  g_WaveInStarted = true;
  if (MMRESULT r = waveInStart(g_hWaveIn)) {
    g_WaveInStarted = false;
    return static_cast<ResultCode>(r);
  }
  return 0;
}

}  // namespace corvane
