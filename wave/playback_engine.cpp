// The running playback: each returned buffer is refilled from the file and
// queued again; when the data has run out the three buffers are counted
// back in, everything is released and the device closed; its close
// notification ends the playback with DonePlay.
#include <algorithm>
#include <string>

#include "corvane/arith.h"
#include "corvane/cwave.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/mmio.h"
#include "corvane/platform/wave_device.h"

namespace corvane {

namespace {
template <typename T>
bool Take(std::vector<T>& list, T value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
}  // namespace

void cWave::WindowProcOut(WindowHandle, MessageId iMsg, WParam wParam, LParam) {
  const auto device = static_cast<platform::HWAVEOUT>(wParam);
  if (iMsg == platform::MM_WOM_DONE) {
    // Only the running playback's own buffers count; a notification left
    // over from a device that is gone must not turn the cycle.
    if (!g_Playing || g_hWaveOut == 0 || device != g_hWaveOut) return;
    g_CurBufOut = g_CurBufOut == 2 ? 0 : g_CurBufOut + 1;
    if (g_MoreToPlay) {
      RefillBuffer(g_CurBufOut);
    } else {
      CountReturnedBuffer();
    }
  } else if (iMsg == platform::MM_WOM_CLOSE) {
    if (Take(g_SilentOut, device)) return;
    if (!Take(g_ClosingOut, device)) return;
    // A playback started since keeps the control playing.
    if (!g_Playing && g_ClosingOut.empty()) g_PlayDone = true;
    RaiseDonePlay();
  }
}

void cWave::RefillBuffer(int c) {
  using namespace platform;
  WAVEHDR& h = hdr[c];
  if (MMRESULT r = waveOutUnprepareHeader(g_hWaveOut, &h, sizeof(WAVEHDR)))
    RaiseErr("WindowProcOut:waveOutUnprepareHeader", static_cast<std::int32_t>(r), WaveOutErrText(r));

  g_RemainingOut = arith::Sub(arith::Add(g_DataStart, g_DataSize), FileOffset());
  std::int32_t want;
  if (g_BufferSizeOut < g_RemainingOut) {
    want = g_BufferSizeOut;
  } else {
    want = std::max(g_RemainingOut, 0);
    g_MoreToPlay = false;
  }
  const std::int32_t got = mmioRead(g_hmmioPlay, h.lpData, want);
  if (got < 0) RaiseErrLastError("WindowProcOut:mmioRead", -1, GetLastError());
  // A failed or short read means the file ends before its data chunk says:
  // what was read is the last of it.
  if (got < want) g_MoreToPlay = false;
  if (got <= 0) {
    // Nothing to queue: the buffer is back already.
    CountReturnedBuffer();
    return;
  }
  h.dwBufferLength = static_cast<std::uint32_t>(got);

  if (MMRESULT r = waveOutUnprepareHeader(g_hWaveOut, &h, sizeof(WAVEHDR)))
    RaiseErr("WindowProcOut:waveOutUnprepareHeader", static_cast<std::int32_t>(r), WaveOutErrText(r));
  if (MMRESULT r = waveOutPrepareHeader(g_hWaveOut, &h, sizeof(WAVEHDR)))
    RaiseErr("WindowProcOut:waveOutPrepareHeader", static_cast<std::int32_t>(r), WaveOutErrText(r));
  if (MMRESULT r = waveOutWrite(g_hWaveOut, &h, sizeof(WAVEHDR))) {
    RaiseErr("WindowProcOut:waveOutWrite", static_cast<std::int32_t>(r), WaveOutErrText(r));
    // A buffer the device did not take never comes back. The playback ends
    // here, with this buffer counted as returned.
    g_MoreToPlay = false;
    CountReturnedBuffer();
  }
}

void cWave::CountReturnedBuffer() {
  g_DoneCount = arith::Add(g_DoneCount, 1);
  if (g_DoneCount == kBuffers) StopPlayProc();
}

ResultCode cWave::StopPlayProc() {
  using namespace platform;
  g_MoreToPlay = false;
  for (int i = 0; i < kBuffers; ++i) {
    if (MMRESULT r = waveOutUnprepareHeader(g_hWaveOut, &hdr[i], sizeof(WAVEHDR)))
      RaiseErr("StopPlayProc:waveOutUnprepareHeader :hdr(" + std::to_string(i) + ")", static_cast<std::int32_t>(r),
               WaveOutErrText(r));
  }
  for (auto& h : hdr) h = WAVEHDR{};
  ReleasePlayBuffers();
  CloseFile();
  if (MMRESULT r = waveOutClose(g_hWaveOut)) {
    RaiseErrLastError("StopPlayProc:waveOutClose", static_cast<std::int32_t>(r), GetLastError());
    // A device that stays open would never send its close notification:
    // take back whatever it still holds and close it once more.
    waveOutReset(g_hWaveOut);
    r = waveOutClose(g_hWaveOut);
    if (r != MMSYSERR_NOERROR) {
      // Nothing will come from the device: the playback ends here.
      g_Playing = false;
      if (g_ClosingOut.empty()) g_PlayDone = true;
      RaiseDonePlay();
      return 0;
    }
  }
  g_ClosingOut.push_back(g_hWaveOut);
  g_Playing = false;
  return 0;
}

ResultCode cWave::StopPlayWave() {
  g_MoreToPlay = false;
  const platform::MMRESULT r = platform::waveOutReset(g_hWaveOut);
  if (r != 0) RaiseErrLastError("StopPlayWave:waveOutReset", static_cast<std::int32_t>(r), platform::GetLastError());
  return static_cast<ResultCode>(r);
}

void cWave::ReleasePlaybackAtDeInit() {
  if (g_Playing) StopPlayProc();
  // Without subscriptions no close notification can arrive any more.
  g_ClosingOut.clear();
  g_SilentOut.clear();
  g_PlayDone = true;
}

}  // namespace corvane
