// The audio of one SIP line: its wave-out device (what the host plays goes
// to the far end) and wave-in device (what the far end says is recorded),
// and each connected call's packet clock. Every 20 ms of the network clock
// a call sends one packet, silence when nothing plays, and hands one
// packet's worth of the received audio on, silence where packets are
// missing. The devices run at the rate of the call on them: 16 kHz for
// G.722, 8 kHz otherwise (and without a call). Runs on the SIP stack's
// thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/wave_backend.h"
#include "corvane/platform/tapi.h"
#include "platform/sip/call_digits.h"
#include "platform/sip/call_memory.h"
#include "platform/sip/libre/libre_media.h"
#include "platform/sip/packet_clock.h"
#include "platform/sip/voice_codec.h"

namespace corvane::platform::sip {

// 20 ms of the RTP clock (8000, G.722's too), and of samples at the
// highest rate a call runs at (16 kHz).
inline constexpr std::size_t kRtpTicksPerPacket = 160;
inline constexpr std::size_t kMaxPacketSamples = 320;

// The line's two devices and the call whose audio they carry now.
class LineAudio : public std::enable_shared_from_this<LineAudio> {
 public:
  // Its calls take their packets at `clock`'s ticks (nullptr: a clock of
  // the line's own).
  static std::shared_ptr<LineAudio> Create(DWORD line, std::shared_ptr<PacketClock> clock = nullptr);

  std::shared_ptr<WaveOutBackend> output() const { return output_; }
  std::shared_ptr<WaveInBackend> input() const { return input_; }

  // The call on the devices (nullptr: none): the newest connected one.
  void SetCurrent(const CallAudio* call);
  const CallAudio* current() const { return current_; }
  // The rate the devices take now: the call's on them (any thread). A
  // call's rate may change while it is on them (a re-INVITE).
  unsigned DeviceRate() const { return deviceRate_.load(); }
  void SetDeviceRate(unsigned rate) { deviceRate_.store(rate); }

  // The open streams' sides, set by the wave devices' sessions, with the
  // rate each was opened at.
  void SetRenderFeed(std::shared_ptr<WaveRenderFeed> feed, unsigned rate = 0);
  void SetCaptureFeed(std::shared_ptr<WaveCaptureFeed> feed, unsigned rate = 0);
  bool HasRenderFeed() const;
  bool HasCaptureFeed() const;
  // What plays next (silence where nothing does; false, `samples` left
  // as they were, when no stream is open), and what was heard: `count`
  // samples at `rate`, halved or doubled for a stream opened at the other
  // rate.
  bool Pull(std::int16_t* samples, std::size_t count, unsigned rate);
  void Push(const std::int16_t* samples, std::size_t count, unsigned rate);

  // The packet clock the line's connected calls take their packets at.
  void Join(CallAudio* call) { clock_->Join(call); }
  void Leave(CallAudio* call) { clock_->Leave(call); }

 private:
  LineAudio() = default;

  std::shared_ptr<WaveOutBackend> output_;
  std::shared_ptr<WaveInBackend> input_;
  mutable std::mutex feedMutex_;
  std::shared_ptr<WaveRenderFeed> render_;
  std::shared_ptr<WaveCaptureFeed> capture_;
  unsigned renderRate_ = 8000;
  unsigned captureRate_ = 8000;
  std::int16_t renderLast_ = 0;   // the doubling's last sample, each way
  std::int16_t captureLast_ = 0;
  std::atomic<unsigned> deviceRate_{8000};
  const CallAudio* current_ = nullptr;
  std::shared_ptr<PacketClock> clock_;
};

// The audio of one connected call: at each tick of its line's clock it
// sends a packet and takes one packet's worth of what came in, through the
// line's devices while the call is on them, silence and nowhere otherwise.
class CallAudio : public InCallMemory {
 public:
  CallAudio(std::shared_ptr<LineAudio> line, MediaSession& media, CallDigits& digits);
  ~CallAudio();
  CallAudio(const CallAudio&) = delete;
  CallAudio& operator=(const CallAudio&) = delete;

  // Takes what has arrived since the last tick, sends, hands on.
  void Tick() {
    media_.Poll();
    if (!FollowCodec()) return;
    SendOnePacket();
    DeliverOnePacket();
  }

  // The rate the call's audio runs at (its coding's).
  unsigned SampleRate() const { return rate_; }

 private:
  // A coder for the negotiated coding, a new one when it changes; false
  // while there is none.
  bool FollowCodec();
  void SendOnePacket();
  void DeliverOnePacket();
  bool OnDevices() const { return line_->current() == this; }
  std::size_t PacketSamples() const { return SampleRate() / 50; }

  std::shared_ptr<LineAudio> line_;
  MediaSession& media_;
  CallDigits& digits_;
  AudioCodec codec_ = AudioCodec::kNone;
  std::unique_ptr<VoiceCodec> coder_;
  unsigned rate_ = 8000;  // coder_'s, read every packet
  std::int16_t toneLast_ = 0;  // the doubling of generated tones
  // Decoded audio received but not yet handed on: a ring of receivedCount_
  // samples from receivedHead_, room for a short packet and a long one
  // (last, as it is large and used only for packets of other lengths).
  std::size_t receivedHead_ = 0;
  std::size_t receivedCount_ = 0;
  std::span<const std::uint8_t> packet_;  // the packet being decoded
  static constexpr std::size_t kReceivedRoom = 4096;
  std::array<std::int16_t, kReceivedRoom> received_{};
};

}  // namespace corvane::platform::sip
