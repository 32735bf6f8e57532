// The running recording: each filled buffer is echoed, converted and
// metered, written, and handed back to the device.
#include "corvane/cwave.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/platform/wave_device.h"
#include "wave/handler_guard.h"

namespace corvane {

namespace {
// A fault inside one step ends that step only.
template <typename F>
void Step(F&& f) {
  try {
    f();
  } catch (...) {
  }
}
}  // namespace

void cWave::WindowProcIn(WindowHandle, MessageId iMsg, WParam wParam, LParam lParam) {
  if (iMsg == platform::MM_WIM_DATA) {
    if (wParam != static_cast<WParam>(g_hWaveIn) || !g_WaveInStarted) return;
    // The buffer that came back, found by its header: with one taken out
    // of the rotation the others keep their own turn.
    int i = -1;
    for (int b = 0; b < kBuffers; ++b)
      if (lParam == reinterpret_cast<LParam>(&hdrIn[b])) i = b;
    if (i < 0 || !g_QueuedIn[i]) return;
    g_CurBufIn = i;
    g_QueuedIn[i] = false;
    if (!HandleRecordedBlock(i)) return;
    HandBackBuffer(i);
  } else if (iMsg == platform::MM_WIM_CLOSE) {
    auto handler = Events.DoneRecord;
    if (handler) handler();
  }
}

bool cWave::HandleRecordedBlock(int i) {
  const HandlerGuard guard(g_Alive, g_StopCount);
  g_BlockInHand = i;
  Step([&] {
    if (g_PreScreen && g_hWaveOutPre != 0) PreScreenEcho(i);
  });
  if (!guard.Holds()) return false;
  Step([&] {
    if (!g_VisOpen) return;
    const ResultCode r = acmConverIn(g_hACMStreamVis, hdrIn[i].lpData, hdrIn[i].dwBytesRecorded, i,
                                     hdrACMIn[i].lpData, hdrACMIn[i].dwBytesRecorded);
    if (!guard.Holds()) return;
    if (r != 0) {
      RaiseErr("WindowProcIn:acmConvertOut", r, WaveOutErrText(r));
      if (!guard.Holds()) return;
    }
    MeterProc(hdrACMIn[i], i);
  });
  if (!guard.Holds()) return false;
  g_BlockInHand = -1;
  Step([&] { WriteRecordedBlock(i); });
  return guard.Holds();
}

void cWave::WriteRecordedBlock(int i) {
  if (g_PausedIn) return;
  if (g_CutSilence != CtlFalse) {
    CutSilenceWrite(i);
  } else {
    // What the device filled, never the rest of the buffer from an earlier
    // fill.
    const std::uint32_t filled = std::min(hdrIn[i].dwBytesRecorded, hdrIn[i].dwBufferLength);
    WriteFileIn(hdrIn[i].lpData, static_cast<std::int32_t>(filled));
  }
  UpdateFileIn();
}

void cWave::HandBackBuffer(int i) {
  using namespace platform;
  if (g_hWaveIn == 0) return;
  const HandlerGuard guard(g_Alive, g_StopCount);
  if (MMRESULT r = waveInUnprepareHeader(g_hWaveIn, &hdrIn[i], sizeof(WAVEHDR))) {
    RaiseErr("WindowProcIn:waveInUnprepareHeader", static_cast<std::int32_t>(r), WaveInErrText(r));
    return;
  }
  if (MMRESULT r = waveInPrepareHeader(g_hWaveIn, &hdrIn[i], sizeof(WAVEHDR))) {
    RaiseErr("WindowProcIn:waveInPrepareHeader", static_cast<std::int32_t>(r), WaveInErrText(r));
    if (!guard.Holds()) return;
  }
  if (MMRESULT r = waveInAddBuffer(g_hWaveIn, &hdrIn[i], sizeof(WAVEHDR))) {
    RaiseErr("WindowProcIn:waveInAddBuffer", static_cast<std::int32_t>(r), WaveInErrText(r));
    return;
  }
  g_QueuedIn[i] = true;
}

}  // namespace corvane
