// One open output device: the queue of written buffers, played in write
// order. A paced session plays at the client format's byte rate on the
// platform clock; a session that owns its clock pulls what plays through
// the stream's feed, and buffers complete as their last byte is pulled.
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
#include "platform/wavedev/device_timer.h"
#include "platform/wavedev/notify_target.h"
#include "platform/wavedev/stream_converter.h"
#include "platform/wavedev/stream_link.h"

namespace corvane::platform::wavedev {

class WaveOutStream : public std::enable_shared_from_this<WaveOutStream> {
 public:
  // `converter` is null when the device plays the client's format itself.
  WaveOutStream(const WAVEFORMATEX& client, std::uint16_t deviceBlock, std::unique_ptr<WaveRenderSession> session,
                std::unique_ptr<StreamConverter> converter, NotifyTarget notify);

  ~WaveOutStream();

  void SetHandle(HWAVEOUT handle) { handle_ = handle; }
  // Gives a session that owns its clock its feed; call once, after the
  // stream is made.
  void AttachClock();

  MMRESULT Write(WAVEHDR* header);
  void Pause();
  void Restart();
  void Reset();
  // False while buffers are queued; otherwise the stream is finished and
  // the close notification posted.
  bool Close();
  // Client bytes played since open or the last reset.
  std::uint64_t PlayedBytes();
  const WAVEFORMATEX& format() const { return client_; }

 private:
  struct Queued {
    WAVEHDR* header;
    std::uint32_t length;               // client bytes
    std::vector<std::uint8_t> device;   // what the device plays for it
    std::size_t delivered = 0;          // device bytes handed to the session
  };

  class Feed;
  std::size_t Pull(std::uint8_t* out, std::size_t count);
  void Advance(TimePoint now);
  void DeliverUpTo(Queued& q, std::uint64_t playedOfBuffer);
  void Complete(Queued& q);
  void Schedule();
  void OnTimer();

  WAVEFORMATEX client_;
  std::uint16_t deviceBlock_;
  std::unique_ptr<WaveRenderSession> session_;
  const bool clocked_;
  std::shared_ptr<Feed> feed_;
  std::vector<std::uint8_t> tail_;  // clocked: what the converter held at the end, still to pull
  std::unique_ptr<StreamConverter> converter_;
  NotifyTarget notify_;
  HWAVEOUT handle_ = 0;

  std::recursive_mutex mutex_;
  std::deque<Queued> queue_;
  std::uint64_t headStart_ = 0;  // pacer count at which the head buffer began
  BytePacer pacer_;
  bool paused_ = false;
  DeviceTimer timer_;
};

}  // namespace corvane::platform::wavedev
