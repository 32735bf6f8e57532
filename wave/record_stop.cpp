// Stopping a recording: what the device captured up to the stop reaches the
// file, then the device, buffers, file and conversion are released.
#include <algorithm>

#include "corvane/cwave.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/wave_device.h"
#include "wave/locked_block.h"
#include "wave/meter_value.h"

namespace corvane {

ResultCode cWave::RecordStop() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  const ResultCode r = StopRecordProc();
  g_Recording = false;
  return r;
}

ResultCode cWave::RecordPause() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  g_PausedIn = true;
  return 0;
}

ResultCode cWave::RecordUnPause() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  g_PausedIn = false;
  return 0;
}

CtlBool cWave::IsRecording() const {
  RequireOwnThread(__func__);
  return ToCtlBool(g_WaveInStarted);
}
CtlBool cWave::IsPausedIn() const {
  RequireOwnThread(__func__);
  return ToCtlBool(g_PausedIn);
}

ResultCode cWave::StopRecordProc() {
  using namespace platform;
  // A host event raised by the stop itself may ask for it again.
  if (g_Stopping) return 0;
  g_Stopping = true;
  ++g_StopCount;
  ResultCode result = 0;

  // A block whose notification was interrupted by this stop (from inside
  // one of its events) is written first, as it would have been.
  if (g_BlockInHand >= 0) {
    const int i = g_BlockInHand;
    g_BlockInHand = -1;
    try {
      WriteRecordedBlock(i);
    } catch (...) {
    }
  }

  if (MMRESULT r = waveInReset(g_hWaveIn)) {
    result = static_cast<ResultCode>(r);
    // The buffers must come back before they are released.
    if (g_DeviceOpenIn) waveInReset(g_hWaveIn);
  }
  if (MMRESULT r = waveInStop(g_hWaveIn)) result = static_cast<ResultCode>(r);
  if (g_WaveInStarted) {
    try {
      WriteCapturedAtStop();
    } catch (...) {
    }
  }
  for (int i = 0; i < kBuffers; ++i) {
    if (MMRESULT r = waveInUnprepareHeader(g_hWaveIn, &hdrIn[i], sizeof(WAVEHDR)))
      RaiseErr("WindowProcIn:waveInUnprepareHeader", static_cast<std::int32_t>(r), WaveInErrText(r));
  }
  ReleaseRecordBuffers();
  if (g_FileOpenIn) {
    CloseFileIn();
    g_FileOpenIn = false;
  }
  DiscardHeldData();
  CutSilence(CtlFalse);
  if (MMRESULT r = waveInClose(g_hWaveIn)) {
    result = static_cast<ResultCode>(r);
  } else {
    g_DeviceOpenIn = false;
  }
  CloseVisIn();
  g_WaveInStarted = false;
  g_Stopping = false;
  return result;
}

void cWave::WriteCapturedAtStop() {
  // The device hands buffers back in the order they were queued, which is
  // the order after the one handled last.
  const int last = g_CurBufIn;
  for (int k = 1; k <= kBuffers; ++k) {
    const int i = (last + k) % kBuffers;
    if (!g_QueuedIn[i]) continue;
    g_QueuedIn[i] = false;
    if ((hdrIn[i].dwFlags & platform::WHDR_DONE) == 0 || hdrIn[i].dwBytesRecorded == 0) continue;
    g_CurBufIn = i;
    // Silence cutting needs the block's loudness, as its notification
    // would have metered it; no host event runs inside the stop.
    if (!g_PausedIn && g_CutSilence != CtlFalse && g_MeterIn != CtlFalse && g_VisOpen) {
      acmConverIn(g_hACMStreamVis, hdrIn[i].lpData, hdrIn[i].dwBytesRecorded, i, hdrACMIn[i].lpData,
                  hdrACMIn[i].dwBytesRecorded);
      g_SoundIn = MeterValue(hdrACMIn[i]) > g_CutSilenceVal;
      ReleaseConvertedBlock(i);
    }
    WriteRecordedBlock(i);
  }
}

void cWave::ReleaseRecordBuffers() {
  for (int i = 0; i < kBuffers; ++i) {
    // A buffer the device still holds stays allocated until the device
    // lets go of it.
    if ((hdrIn[i].dwFlags & platform::WHDR_INQUEUE) != 0) continue;
    ReleaseLockedBlock(g_hMemIn[i], g_pBufIn[i]);
    hdrIn[i] = platform::WAVEHDR{};
    g_QueuedIn[i] = false;
    ReleaseConvertedBlock(i);
  }
}

}  // namespace corvane
