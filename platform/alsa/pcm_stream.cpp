/*
 * Wraps one non-blocking PCM handle, from its set-up to its close. Open maps the wave format,
 * configures the device and hands the handle to the new object. Avail, Write and Read send their
 * errors through Recover, which either makes the device usable again and counts that, or sets
 * failed_; nothing clears failed_, and the methods that drive the device then do nothing. The
 * remaining methods act on the PCM's current state, so that a stream can start, pause, drop or
 * resume without an error where the call does not apply.
 */
#include "platform/alsa/pcm_stream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/internal/fault_check.h"
#include "platform/alsa/format_probe.h"

namespace corvane::platform::alsa {

namespace {

// The failure a test injects into an alsa-lib call, if any: a negative
// errno in place of what the call would return.
std::optional<snd_pcm_sframes_t> AlsaFault(std::string_view call) {
  return faults::InjectedResult<snd_pcm_sframes_t>(call);
}

constexpr unsigned kPeriodMicroseconds = 20'000;
constexpr unsigned kPeriodsPerBuffer = 4;

// Applies the stream's hardware and software parameters; a negative errno
// on failure.
int Configure(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels, unsigned rate,
              snd_pcm_uframes_t* period, snd_pcm_uframes_t* buffer, bool* canPause) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int r = snd_pcm_hw_params_any(pcm, hw);
  if (r >= 0) r = snd_pcm_hw_params_set_rate_resample(pcm, hw, 0);
  if (r >= 0) r = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (r >= 0) r = snd_pcm_hw_params_set_format(pcm, hw, format);
  if (r >= 0) r = snd_pcm_hw_params_set_channels(pcm, hw, channels);
  // Format, channels and rate must be met exactly: the direction 0 asks for this very rate, and
  // the first refusal ends the chain with its error.
  if (r >= 0) r = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
  if (r < 0) return r;
  unsigned periodTime = kPeriodMicroseconds;
  unsigned bufferTime = kPeriodMicroseconds * kPeriodsPerBuffer;
  int dir = 0;
  // The times are only wishes, so their results are not checked and the sizes the device settled
  // on are read back below. At 48000 Hz, 20 ms is 960 frames and the buffer of four periods 3840.
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &dir);
  dir = 0;
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &dir);
  if ((r = snd_pcm_hw_params(pcm, hw)) < 0) return r;
  snd_pcm_hw_params_get_period_size(hw, period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw, buffer);
  *canPause = snd_pcm_hw_params_can_pause(hw) == 1;

  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if ((r = snd_pcm_sw_params_current(pcm, sw)) < 0) return r;
  // Playback starts once the buffer is full (a sound server needs that
  // much ahead; a shorter sound is started by the stream itself).
  snd_pcm_sw_params_set_start_threshold(pcm, sw, *buffer);
  snd_pcm_sw_params_set_avail_min(pcm, sw, *period);
  if ((r = snd_pcm_sw_params(pcm, sw)) < 0) return r;
  return snd_pcm_prepare(pcm);
}

}  // namespace

std::unique_ptr<PcmStream> PcmStream::Open(const AlsaConfig& config, const std::string& name,
                                           snd_pcm_stream_t stream, const WAVEFORMATEX& format, int* error) {
  *error = 0;
  const std::optional<snd_pcm_format_t> alsaFormat = AlsaFormatOf(format);
  if (!alsaFormat) {
    *error = -EINVAL;
    return nullptr;
  }
  if (auto injected = AlsaFault("snd_pcm_open")) {
    *error = static_cast<int>(*injected);
    return nullptr;
  }
  snd_pcm_t* pcm = nullptr;
  if ((*error = config.OpenPcm(&pcm, name, stream, SND_PCM_NONBLOCK)) < 0) return nullptr;
  snd_pcm_uframes_t period = 0;
  snd_pcm_uframes_t buffer = 0;
  bool canPause = false;
  if ((*error = Configure(pcm, *alsaFormat, format.nChannels, format.nSamplesPerSec, &period, &buffer, &canPause)) <
      0) {
    // No PcmStream owns the handle yet, so its destructor cannot close it.
    snd_pcm_close(pcm);
    return nullptr;
  }
  // Unsigned 8-bit samples rest at 128; the signed and float formats are silent when all their
  // bytes are zero.
  const std::uint8_t silence = *alsaFormat == SND_PCM_FORMAT_U8 ? 0x80 : 0;
  std::unique_ptr<PcmStream> s(new PcmStream(pcm, format.nBlockAlign, format.nSamplesPerSec, silence));
  s->periodFrames_ = period;
  s->bufferFrames_ = buffer;
  s->canPause_ = canPause;
  return s;
}

PcmStream::PcmStream(snd_pcm_t* pcm, std::size_t frameBytes, unsigned rate, std::uint8_t silenceByte)
    : pcm_(pcm), frameBytes_(frameBytes), rate_(rate), silence_(silenceByte) {}

PcmStream::~PcmStream() {
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

bool PcmStream::Recover(int error) {
  if (error == -EPIPE || error == -ESTRPIPE || error == -EINTR) {
    // The 1 keeps snd_pcm_recover from printing. If it fails, the error kept below is the one that
    // led here, not the one from the recovery.
    if (snd_pcm_recover(pcm_, error, 1) >= 0) {
      ++recoveries_;
      return true;
    }
  }
  failed_ = true;
  lastError_ = error;
  return false;
}

snd_pcm_uframes_t PcmStream::Avail() {
  // One recovery earns one more try. If the second query fails too, the answer is 0 even when that
  // recovery worked, and the next wake-up asks again.
  for (int attempt = 0; attempt < 2 && !failed_; ++attempt) {
    snd_pcm_sframes_t n = snd_pcm_avail(pcm_);
    if (n >= 0) return static_cast<snd_pcm_uframes_t>(n);
    if (!Recover(static_cast<int>(n))) break;
  }
  return 0;
}

snd_pcm_uframes_t PcmStream::Write(const std::uint8_t* bytes, snd_pcm_uframes_t frames) {
  snd_pcm_uframes_t done = 0;
  // Failures are counted over the whole call and not reset by progress, so a device that keeps
  // underrunning cannot hold the caller here. After the fourth, the count written so far is
  // returned, with the stream still usable if it recovered.
  for (int failures = 0; done < frames && failures < 4 && !failed_;) {
    snd_pcm_sframes_t n;
    if (auto injected = AlsaFault("snd_pcm_writei"))
      n = *injected;
    else
      n = snd_pcm_writei(pcm_, bytes + done * frameBytes_, std::min(frames - done, bufferFrames_));
    // The device is full for now, which is no failure. The caller learns of it from the short
    // count and keeps the rest.
    if (n == -EAGAIN) break;
    if (n < 0) {
      ++failures;
      if (!Recover(static_cast<int>(n))) break;
      continue;
    }
    done += static_cast<snd_pcm_uframes_t>(n);
  }
  return done;
}

void PcmStream::Read(std::uint8_t* bytes, snd_pcm_uframes_t frames) {
  // Some devices (null, a file source at its end) report frames read that
  // they never wrote: whatever is not filled stays silence.
  std::memset(bytes, silence_, frames * frameBytes_);
  snd_pcm_uframes_t done = 0;
  for (int failures = 0; done < frames && failures < 4 && !failed_;) {
    snd_pcm_sframes_t n;
    if (auto injected = AlsaFault("snd_pcm_readi"))
      n = *injected;
    else
      n = snd_pcm_readi(pcm_, bytes + done * frameBytes_, std::min(frames - done, periodFrames_));
    if (n == -EAGAIN) break;
    if (n < 0) {
      ++failures;
      if (!Recover(static_cast<int>(n))) break;
      // The device starts again after an overrun.
      snd_pcm_start(pcm_);
      continue;
    }
    if (n == 0) break;  // the device had no more to give: silence for the rest
    done += static_cast<snd_pcm_uframes_t>(n);
  }
}

snd_pcm_uframes_t PcmStream::Delay() {
  if (failed_) return 0;
  snd_pcm_sframes_t delay = 0;
  // An error here reads as nothing left to play and does not fail the stream; the next Avail or
  // Write will judge the device.
  if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return 0;
  return static_cast<snd_pcm_uframes_t>(delay);
}

void PcmStream::Drop() {
  if (failed_) return;
  snd_pcm_drop(pcm_);
  // snd_pcm_drop leaves the PCM in its set-up state, where it takes no frames until it is prepared
  // again.
  snd_pcm_prepare(pcm_);
}

void PcmStream::Start() {
  if (failed_) return;
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
}

}  // namespace corvane::platform::alsa

namespace corvane::platform::alsa {

void PcmStream::StartIfWaiting() {
  if (failed_) return;
  // With a buffer of 3840 frames, a sound of 1000 never reaches the start threshold and would wait
  // forever. An empty device is left alone, since it would underrun as soon as it started.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && Delay() > 0) snd_pcm_start(pcm_);
}

void PcmStream::ResumeAfterIdle() {
  if (failed_) return;
  // Must run before Avail, which would get -EPIPE from the dry device and count a recovery.
  // Preparing it directly leaves recoveries_ as it was.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) snd_pcm_prepare(pcm_);
}

}  // namespace corvane::platform::alsa

namespace corvane::platform::alsa {

void PcmStream::Pause(bool paused) {
  if (failed_ || !canPause_) return;
  if (paused && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING)
    paused_ = snd_pcm_pause(pcm_, 1) >= 0;
  else if (!paused && paused_) {
    // Cleared whatever the state: a Drop during the pause has already prepared the PCM again, and
    // then there is no pause left to release.
    paused_ = false;
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED) snd_pcm_pause(pcm_, 0);
  }
}

}  // namespace corvane::platform::alsa
