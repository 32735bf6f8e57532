// One open input device: the queue of added buffers, filled in the order
// added once the device is started: at the client format's byte rate on
// the platform clock for a paced session, or as a session that owns its
// clock pushes what it captured through the stream's feed.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/wave_backend.h"
#include "corvane/platform/wave_device.h"
#include "platform/wavedev/byte_pacer.h"
#include "platform/wavedev/device_pacer.h"
#include "platform/wavedev/notify_target.h"
#include "platform/wavedev/stream_converter.h"
#include "platform/wavedev/stream_link.h"

namespace corvane::platform::wavedev {

class WaveInStream {
 public:
  // `converter` is null when the device records the client's format itself;
  // otherwise it converts from `device` to the client's format.
  WaveInStream(const WAVEFORMATEX& client, const WAVEFORMATEX& device, std::unique_ptr<WaveCaptureSession> session,
               std::unique_ptr<StreamConverter> converter, NotifyTarget notify);

  ~WaveInStream();

  void SetHandle(HWAVEIN handle) { handle_ = handle; }
  // Gives a session that owns its clock its feed; call once, after the
  // stream is made.
  void AttachClock();

  // MMSYSERR_NODRIVER once the device has failed.
  MMRESULT Add(WAVEHDR* header);
  MMRESULT Start();
  void Stop();
  void Reset();
  bool Close();

 private:
  struct Queued {
    WAVEHDR* header;
    std::uint8_t* data;
    std::uint32_t usable;  // the buffer length in whole client blocks
    std::uint32_t filled = 0;
  };

  class Feed;
  std::size_t Push(const std::uint8_t* bytes, std::size_t count);
  void Fail();
  // Clocked: fills buffers from pending_, completing the full ones.
  std::size_t FillFromPending();
  void Advance(TimePoint now);
  void FillUpTo(Queued& q, std::uint32_t bytes);
  void CaptureClientBytes(std::uint8_t* out, std::size_t count);
  void Complete(Queued& q);
  void Schedule();
  void OnTimer();

  WAVEFORMATEX client_;
  WAVEFORMATEX device_;
  std::unique_ptr<WaveCaptureSession> session_;
  const bool clocked_;
  bool failed_ = false;  // the device failed: no more buffers
  std::shared_ptr<Feed> feed_;
  std::unique_ptr<StreamConverter> converter_;
  std::vector<std::uint8_t> converted_;  // converted bytes not yet placed in a buffer
  std::vector<std::uint8_t> raw_;
  NotifyTarget notify_;
  HWAVEIN handle_ = 0;

  std::recursive_mutex mutex_;
  std::deque<Queued> queue_;
  std::uint64_t headStart_ = 0;
  BytePacer pacer_;
  bool started_ = false;
  DeviceTimer timer_;
};

}  // namespace corvane::platform::wavedev
