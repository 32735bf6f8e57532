// One open output device: the queue of written buffers, played in write
// order. A paced session plays at the client format's byte rate on the
// platform clock; a session that owns its clock pulls what plays through
// the stream's feed, and buffers complete once their last byte has been
// pulled and, by the session's account, heard.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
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

class WaveOutStream {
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
    std::vector<std::uint8_t> device;   // what the device plays for it (so far)
    std::size_t delivered = 0;          // device bytes handed to the session
    // Through a converter on the platform clock: the client's bytes, and
    // how many of them the converter has had (see ConvertAhead).
    std::vector<std::uint8_t> source;
    std::uint32_t converted = 0;
    bool failed = false;
    bool drained = false;               // clocked: the converter's rest is appended
  };

  class Feed;
  std::size_t Pull(std::uint8_t* out, std::size_t count);
  void Fail();
  void Advance(TimePoint now);
  void DeliverUpTo(Queued& q, std::uint64_t playedOfBuffer);
  // Feeds the converter the buffer's client bytes up to `upTo`; a failed
  // conversion leaves the rest of the buffer silent.
  void ConvertUpTo(Queued& q, std::uint32_t upTo);
  // A converter on the platform clock converts ahead of the play position
  // in chunks, not a whole buffer as it is written: when less than a lead
  // is converted, the next chunk is. Each stream's first chunk is a share
  // of a chunk of its own, so streams started together convert at moments
  // spread over the chunk's span instead of all at once.
  void ConvertAhead(std::uint64_t played);
  void Complete(Queued& q);
  // A finished buffer's storage, kept for the next ones: a stream that
  // plays allocates nothing per buffer once it runs.
  void Recycle(Queued& q);
  void Recycle(std::vector<std::uint8_t>& storage);  // leaves it empty
  std::vector<std::uint8_t> TakeSpare();
  // Clocked: client bytes heard, and the buffers that are done by now.
  std::uint64_t HeardBytes();
  void CompleteHeard();
  void CompleteUnheard();  // at once, in order (reset, failure)
  void Schedule(TimePoint now);
  void OnTimer();

  WAVEFORMATEX client_;
  std::uint16_t deviceBlock_;
  std::unique_ptr<WaveRenderSession> session_;
  const bool clocked_;
  bool failed_ = false;  // the device failed: no more buffers
  std::shared_ptr<Feed> feed_;
  std::unique_ptr<StreamConverter> converter_;
  const bool convertAhead_;
  std::uint64_t leadBytes_ = 0;
  std::uint64_t chunkBytes_ = 0;
  std::uint64_t firstChunkBytes_ = 0;
  bool firstChunk_ = true;
  NotifyTarget notify_;
  HWAVEOUT handle_ = 0;

  std::recursive_mutex mutex_;
  std::deque<Queued> queue_;
  std::vector<std::vector<std::uint8_t>> spare_;  // emptied, capacity kept
  // Clocked: buffers pulled to the end, with the client byte count at
  // their end, until they have been heard.
  std::deque<std::pair<WAVEHDR*, std::uint64_t>> unheard_;
  std::uint64_t heard_ = 0;  // clocked: the position last reported
  std::uint64_t headStart_ = 0;  // pacer count at which the head buffer began
  BytePacer pacer_;
  bool paused_ = false;
  DeviceTimer timer_;
};

}  // namespace corvane::platform::wavedev
