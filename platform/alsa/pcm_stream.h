// One open PCM of a sound device, set up for a wave format with periods of
// about 20 ms, moving interleaved frames without blocking. An underrun or
// overrun (and a suspend) is recovered with snd_pcm_recover and counted;
// any other failure leaves the stream failed, with the error kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <alsa/asoundlib.h>

#include "corvane/platform/mmsystem.h"
#include "platform/alsa/alsa_config.h"

namespace corvane::platform::alsa {

class PcmStream {
 public:
  // nullptr with *error set (a negative errno) when the device does not
  // open or does not take the format.
  static std::unique_ptr<PcmStream> Open(const AlsaConfig& config, const std::string& name, snd_pcm_stream_t stream,
                                         const WAVEFORMATEX& format, int* error);
  ~PcmStream();
  PcmStream(const PcmStream&) = delete;
  PcmStream& operator=(const PcmStream&) = delete;

  std::size_t frameBytes() const { return frameBytes_; }
  snd_pcm_uframes_t periodFrames() const { return periodFrames_; }
  snd_pcm_uframes_t bufferFrames() const { return bufferFrames_; }
  unsigned rate() const { return rate_; }

  // Frames the device can take (playback) or holds (capture) now.
  // 0 once the stream failed.
  snd_pcm_uframes_t Avail();
  // Playback: writes up to `frames` frames; returns how many the device
  // took.
  snd_pcm_uframes_t Write(const std::uint8_t* bytes, snd_pcm_uframes_t frames);
  // Capture: reads `frames` frames the device holds (at most Avail()).
  // Whatever the device did not fill reads as silence.
  void Read(std::uint8_t* bytes, snd_pcm_uframes_t frames);
  // Playback: frames written that the device has not played yet.
  snd_pcm_uframes_t Delay();
  // Stops at once, dropping what the device still holds; ready to start
  // again with the next write or read.
  void Drop();
  // Playback: stops a running device where it is, or lets it go on, when
  // the device can pause; otherwise it plays out what it holds.
  void Pause(bool paused);
  // Capture: starts the device.
  void Start();
  // Playback: starts a device that holds less than its start threshold.
  void StartIfWaiting();
  // Playback: a device that ran dry because nothing more was written is
  // made ready again, without counting that as an underrun.
  void ResumeAfterIdle();

  bool failed() const { return failed_; }
  int lastError() const { return lastError_; }
  std::uint32_t recoveries() const { return recoveries_; }

 private:
  PcmStream(snd_pcm_t* pcm, std::size_t frameBytes, unsigned rate, std::uint8_t silenceByte);
  // After a failed call: recovers from an xrun or suspend (true), or marks
  // the stream failed (false).
  bool Recover(int error);

  snd_pcm_t* pcm_;
  std::size_t frameBytes_;
  unsigned rate_;
  std::uint8_t silence_;
  snd_pcm_uframes_t periodFrames_ = 0;
  snd_pcm_uframes_t bufferFrames_ = 0;
  bool canPause_ = false;
  bool paused_ = false;
  bool failed_ = false;
  int lastError_ = 0;
  std::uint32_t recoveries_ = 0;
};

}  // namespace corvane::platform::alsa
