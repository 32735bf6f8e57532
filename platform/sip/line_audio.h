// The audio of one SIP line: its wave-out device (what the host plays goes
// to the far end) and wave-in device (what the far end says is recorded),
// and the packet clock that moves both while a call carries media. Every
// 20 ms of the network clock one packet is sent, silence when nothing
// plays, and one packet's worth of the received audio is handed to the
// input, silence where packets are missing. Runs on the SIP stack's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/wave_backend.h"
#include "corvane/platform/tapi.h"
#include "platform/sip/call_digits.h"
#include "platform/sip/libre/libre_media.h"

namespace corvane::platform::sip {

// 20 ms at 8 kHz.
inline constexpr std::size_t kSamplesPerPacket = 160;

class LineAudio : public std::enable_shared_from_this<LineAudio> {
 public:
  static std::shared_ptr<LineAudio> Create(DWORD line);
  ~LineAudio();

  std::shared_ptr<WaveOutBackend> output() const { return output_; }
  std::shared_ptr<WaveInBackend> input() const { return input_; }

  // Carries `media`'s call from now on (nullptr: none), its digits sent and
  // looked for through `digits`; the packet clock runs while there is one.
  // The caller keeps both alive until it carries another call or none.
  void Carry(MediaSession* media, CallDigits* digits);
  const MediaSession* carried() const { return media_; }

  // The open streams' sides, set by the wave devices' sessions.
  void SetRenderFeed(std::shared_ptr<WaveRenderFeed> feed);
  void SetCaptureFeed(std::shared_ptr<WaveCaptureFeed> feed);
  bool HasRenderFeed() const;
  bool HasCaptureFeed() const;

 private:
  LineAudio() = default;
  void Tick();
  void SendOnePacket();
  void DeliverOnePacket();

  std::shared_ptr<WaveOutBackend> output_;
  std::shared_ptr<WaveInBackend> input_;
  mutable std::mutex feedMutex_;
  std::shared_ptr<WaveRenderFeed> render_;
  std::shared_ptr<WaveCaptureFeed> capture_;
  MediaSession* media_ = nullptr;
  CallDigits* digits_ = nullptr;
  EventToken tick_ = 0;
  TimePoint nextTick_{};
  // Decoded audio received but not yet handed to the input.
  std::deque<std::int16_t> received_;
};

}  // namespace corvane::platform::sip
