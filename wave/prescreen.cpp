// Pre-screen monitoring: every recorded block is also played, straight from
// the recording buffer, on a second output device.
#include "corvane/cwave.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/wave_device.h"
#include "wave/device_format.h"
#include "wave/handler_guard.h"
#include "wave/pcm_format.h"

namespace corvane {

ResultCode cWave::PreScreenOpen(const WaveFormat& WaveFormatPreScreen, std::int32_t ToDeviceIndex) {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  using namespace platform;
  // A second open succeeds without looking at its arguments: the device and format already in use
  // stay.
  if (g_PreScreen) return 0;
  CopyWaveFormat(WaveFormatPreScreen, g_FormatPre);
  const DeviceFormat format(&g_FormatPre, sizeof g_FormatPre);
  HWAVEOUT opened = 0;
  // Opened without a callback, so the device never reports a finished buffer. PreScreenEcho
  // therefore unprepares a header only when its index comes round again. The handle goes to a
  // local first, so a failed open leaves the members' handle and flag untouched.
  if (MMRESULT r = waveOutOpen(&opened, static_cast<std::uint32_t>(ToDeviceIndex), format.get(), 0, 0, 0))
    return static_cast<ResultCode>(r);
  g_hWaveOutPre = opened;
  g_PreScreen = true;
  return 0;
}

ResultCode cWave::PreScreenOpenX(std::int32_t nSamplesPerSec, std::int16_t wBitsPerSample, std::int16_t nChannels,
                                 std::int32_t ToDeviceIndex) {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  return PreScreenOpen(PcmWaveFormat(nSamplesPerSec, wBitsPerSample, nChannels), ToDeviceIndex);
}

ResultCode cWave::PreScreenClose() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  using namespace platform;
  if (!g_PreScreen) return 0;
  // The reset makes the device give up buffers still queued; a header that is still queued cannot
  // be unprepared.
  if (MMRESULT r = waveOutReset(g_hWaveOutPre))
    RaiseErrLastError("PreScreenClose:waveOutReset", static_cast<std::int32_t>(r), GetLastError());
  for (int i = 0; i < kBuffers; ++i) {
    if (MMRESULT r = waveOutUnprepareHeader(g_hWaveOutPre, &hdrPre[i], sizeof(WAVEHDR)))
      RaiseErrLastError("PreScreenClose:waveOutUnprepareHeader", static_cast<std::int32_t>(r), GetLastError());
  }
  if (MMRESULT r = waveOutClose(g_hWaveOutPre)) {
    RaiseErrLastError("PreScreenClose:waveOutUnprepareHeader", static_cast<std::int32_t>(r), GetLastError());
    // A device left open would never be closed: it gets one more try.
    waveOutReset(g_hWaveOutPre);
    for (int i = 0; i < kBuffers; ++i) waveOutUnprepareHeader(g_hWaveOutPre, &hdrPre[i], sizeof(WAVEHDR));
    waveOutClose(g_hWaveOutPre);
  }
  // The headers pointed into recording buffers.
  for (int i = 0; i < kBuffers; ++i) hdrPre[i] = WAVEHDR{};
  g_PreScreen = false;
  return 0;
}

CtlBool cWave::IsPreScreen() const {
  RequireOwnThread(__func__);
  return ToCtlBool(g_PreScreen);
}

// Called by HandleRecordedBlock before the block is converted and before its buffer returns to the
// recording device. A fault in here ends the echo only, not the handling of the block.
void cWave::PreScreenEcho(int i) {
  using namespace platform;
  const HandlerGuard guard(g_Alive, g_StopCount);
  // An error handler may also call PreScreenClose, which the guard does not notice, hence the
  // flag. The guard is asked first because g_PreScreen may be read only while the control is
  // alive.
  const auto goesOn = [&] { return guard.Holds() && g_PreScreen; };
  g_CurBufPre = i;
  WAVEHDR& h = hdrPre[i];
  // Nothing is copied: header i plays directly from the memory of recording buffer i, so the two
  // arrays share one index.
  h.lpData = hdrIn[i].lpData;
  // Plays only what was recorded: 3000 bytes in an 8000-byte buffer give a length of 3000.
  h.dwBufferLength = hdrIn[i].dwBytesRecorded;
  h.dwBytesRecorded = 0;
  // In the first round the header has not been prepared yet, which this call accepts as success.
  if (MMRESULT r = waveOutUnprepareHeader(g_hWaveOutPre, &h, sizeof(WAVEHDR))) {
    RaiseErr("WindowProcIn:waveOutUnprepareHeader", static_cast<std::int32_t>(r), WaveOutErrText(r));
    // The error alone does not end the echo; only a stop, a closed pre-screen or a destroyed
    // control does.
    if (!goesOn()) return;
  }
  if (MMRESULT r = waveOutPrepareHeader(g_hWaveOutPre, &h, sizeof(WAVEHDR))) {
    RaiseErr("WindowProcIn:waveOutPrepareHeader", static_cast<std::int32_t>(r), WaveOutErrText(r));
    if (!goesOn()) return;
  }
  // No check follows this event because no member is touched after it; the caller asks its own
  // guard.
  if (MMRESULT r = waveOutWrite(g_hWaveOutPre, &h, sizeof(WAVEHDR)))
    RaiseErr("WindowProcIn:waveOutWrite", static_cast<std::int32_t>(r), WaveOutErrText(r));
}

}  // namespace corvane
