// Stopping, pausing and resuming a playback.
#include "corvane/cwave.h"
#include "corvane/platform/wave_device.h"

namespace corvane {

ResultCode cWave::PlayStop() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  // A result of 0 does not mean the playback is over: the reset makes the device return its
  // buffers, and StopPlayProc runs once all three are counted.
  if (IsPlaying() == CtlTrue) return StopPlayWave();
  return 0;
}

ResultCode cWave::PlayPause() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  const platform::MMRESULT r = platform::waveOutPause(g_hWaveOut);
  // A call the device refuses leaves the flag as it was.
  if (r == 0) g_PausedOut = true;
  return static_cast<ResultCode>(r);
}

ResultCode cWave::PlayUnPause() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  const platform::MMRESULT r = platform::waveOutRestart(g_hWaveOut);
  if (r == 0) g_PausedOut = false;
  return static_cast<ResultCode>(r);
}

}  // namespace corvane
