/*
 * Carries the audio of a line's calls between their media sessions and a pair of wave devices,
 * which serve one call at a time. Outgoing samples go from the render feed through Pull, a rate
 * change if needed, any touch tones and the coder to the media session. Incoming packets are
 * decoded, cut to one packet time in a ring, searched for digits and handed to the capture feed
 * through Push. The feeds are shared with the wave sessions and guarded by feedMutex_. FollowCodec
 * must have found a coder before packets are sent or delivered.
 */
#include "platform/sip/line_audio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/platform/wave_device.h"
#include "platform/sip/rate_halves.h"
#include "platform/wavedev/wave_format.h"

namespace corvane::platform::sip {

using namespace std::chrono_literals;

namespace {

// Received audio kept beyond what the next packets need, at most.
constexpr std::size_t kMaxReceived = 8 * kMaxPacketSamples;
// The rate of touch tones, found and made.
constexpr unsigned kToneRate = 8000;
// 20 ms of tone audio: 8000 / 50 = 160 samples.
constexpr std::size_t kTonePacket = kToneRate / 50;

constexpr std::uint16_t kManufacturerId = 0x00FF;
constexpr std::uint32_t kDriverVersion = 0x0100;

WAVEFORMATEX LineFormat(unsigned rate) { return wavedev::MakePcmFormat(rate, 16, 1); }

// What both wave devices share. LineAudio owns the devices, so they hold it weakly; a strong
// pointer would make a cycle and neither would be freed.
class Device {
 protected:
  Device(DWORD line, std::weak_ptr<LineAudio> audio) : line_(line), audio_(std::move(audio)) {}
  WaveDeviceDescription Description(const char* what, std::uint16_t productId) const {
    WaveDeviceDescription d;
    d.name = "Corvane SIP Line " + std::to_string(line_) + " " + what;
    d.manufacturerId = kManufacturerId;
    d.productId = productId;
    d.driverVersion = kDriverVersion;
    d.channels = 1;
    d.formats = WAVE_INVALIDFORMAT;  // 8 or 16 kHz only: no standard rate
    return d;
  }
  // 16-bit mono at the rate of the call on the devices.
  WAVEFORMATEX Format() const {
    // The rate is read at each question, so the format a device accepts can change from one call
    // to the next. Once the line is gone it falls back to 8 kHz.
    auto a = audio_.lock();
    return LineFormat(a ? a->DeviceRate() : 8000);
  }
  DWORD line_;
  std::weak_ptr<LineAudio> audio_;
};

// A playing stream on the line. It keeps the rate it was opened with, so that Pull can convert
// when the call on the devices runs at the other rate.
class Render final : public WaveRenderSession {
 public:
  Render(std::weak_ptr<LineAudio> audio, unsigned rate) : audio_(std::move(audio)), rate_(rate) {}
  ~Render() override {
    // Taking the feed off is what lets OpenRender succeed again.
    if (auto a = audio_.lock()) a->SetRenderFeed(nullptr);
  }
  bool OwnsClock() const override { return true; }
  void AttachFeed(std::shared_ptr<WaveRenderFeed> feed) override {
    if (auto a = audio_.lock()) a->SetRenderFeed(std::move(feed), rate_);
  }

 private:
  std::weak_ptr<LineAudio> audio_;
  unsigned rate_;
};

// The recording counterpart of Render: Push converts from the call's rate to the one kept here.
class Capture final : public WaveCaptureSession {
 public:
  Capture(std::weak_ptr<LineAudio> audio, unsigned rate) : audio_(std::move(audio)), rate_(rate) {}
  ~Capture() override {
    if (auto a = audio_.lock()) a->SetCaptureFeed(nullptr);
  }
  bool OwnsClock() const override { return true; }
  void AttachFeed(std::shared_ptr<WaveCaptureFeed> feed) override {
    if (auto a = audio_.lock()) a->SetCaptureFeed(std::move(feed), rate_);
  }

 private:
  std::weak_ptr<LineAudio> audio_;
  unsigned rate_;
};

class Output final : public WaveOutBackend, Device {
 public:
  Output(DWORD line, std::weak_ptr<LineAudio> audio) : Device(line, std::move(audio)) {}
  WaveDeviceDescription Describe() const override { return Description("Out", 5); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return wavedev::SameFormat(f, Format()); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return Format(); }
  std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX& f) override {
    auto a = audio_.lock();
    if (!a || a->HasRenderFeed()) return nullptr;  // one stream at a time
    // Only the rate is kept from the format; the samples are handled as 16-bit mono from here on.
    return std::make_unique<Render>(audio_, f.nSamplesPerSec);
  }
};

class Input final : public WaveInBackend, Device {
 public:
  Input(DWORD line, std::weak_ptr<LineAudio> audio) : Device(line, std::move(audio)) {}
  WaveDeviceDescription Describe() const override { return Description("In", 6); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return wavedev::SameFormat(f, Format()); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return Format(); }
  std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX& f) override {
    auto a = audio_.lock();
    if (!a || a->HasCaptureFeed()) return nullptr;
    return std::make_unique<Capture>(audio_, f.nSamplesPerSec);
  }
};

}  // namespace

// The devices are made after the shared pointer exists, as each needs a weak pointer to it. Lines
// given the same clock share it; a null one gets the line a clock of its own.
std::shared_ptr<LineAudio> LineAudio::Create(DWORD line, std::shared_ptr<PacketClock> clock) {
  std::shared_ptr<LineAudio> a(new LineAudio());
  a->clock_ = clock ? std::move(clock) : PacketClock::Create();
  a->output_ = std::make_shared<Output>(line, std::weak_ptr<LineAudio>(a));
  a->input_ = std::make_shared<Input>(line, std::weak_ptr<LineAudio>(a));
  return a;
}

void LineAudio::SetCurrent(const CallAudio* call) {
  current_ = call;
  // With no call the last rate stays, so the devices still have a format to offer between calls.
  if (call) SetDeviceRate(call->SampleRate());
}

void LineAudio::SetRenderFeed(std::shared_ptr<WaveRenderFeed> feed, unsigned rate) {
  std::lock_guard lock(feedMutex_);
  render_ = std::move(feed);
  renderRate_ = rate;
  // DoubleRate carries this sample from packet to packet; a new stream must not start from the old
  // one's.
  renderLast_ = 0;
}

void LineAudio::SetCaptureFeed(std::shared_ptr<WaveCaptureFeed> feed, unsigned rate) {
  std::lock_guard lock(feedMutex_);
  capture_ = std::move(feed);
  captureRate_ = rate;
  captureLast_ = 0;
}

bool LineAudio::HasRenderFeed() const {
  std::lock_guard lock(feedMutex_);
  return render_ != nullptr;
}

bool LineAudio::HasCaptureFeed() const {
  std::lock_guard lock(feedMutex_);
  return capture_ != nullptr;
}

// False leaves the samples unwritten, so the caller must supply silence itself. The feed is copied
// under the lock and called outside it: the copy keeps it alive, but a pull already under way may
// still reach a feed that was just taken off.
bool LineAudio::Pull(std::int16_t* samples, std::size_t count, unsigned rate) {
  std::shared_ptr<WaveRenderFeed> feed;
  unsigned streamRate = 0;
  {
    std::lock_guard lock(feedMutex_);
    feed = render_;
    streamRate = renderRate_;
  }
  if (!feed) return false;
  // The line's format is 16-bit samples in host order, as `samples` holds them.
  const auto pull = [&feed](std::int16_t* into, std::size_t n) {
    std::memset(into, 0, n * sizeof *into);
    feed->Pull(reinterpret_cast<std::uint8_t*>(into), n * sizeof *into);  // the rest stays silence
  };
  // One rate is taken to be twice the other. A packet too long for the buffers below goes through
  // unconverted. For 320 samples at 16 kHz, an 8 kHz stream gives 160, which are doubled; for 160
  // at 8 kHz, a 16 kHz stream gives 320, which are halved.
  if (streamRate == rate || count > kMaxPacketSamples) {
    pull(samples, count);
  } else if (streamRate < rate) {
    std::array<std::int16_t, kMaxPacketSamples / 2> narrow;
    pull(narrow.data(), count / 2);
    DoubleRate(narrow.data(), count / 2, samples, renderLast_);
  } else {
    std::array<std::int16_t, 2 * kMaxPacketSamples> wide;
    pull(wide.data(), 2 * count);
    HalveRate(wide.data(), count, samples);
  }
  return true;
}

// Mirrors Pull: the feed is copied under the lock, called outside it and given samples at its own
// stream's rate. Without a feed the audio is dropped.
void LineAudio::Push(const std::int16_t* samples, std::size_t count, unsigned rate) {
  std::shared_ptr<WaveCaptureFeed> feed;
  unsigned streamRate = 0;
  {
    std::lock_guard lock(feedMutex_);
    feed = capture_;
    streamRate = captureRate_;
  }
  if (!feed) return;
  const auto push = [&feed](const std::int16_t* from, std::size_t n) {
    feed->Push(reinterpret_cast<const std::uint8_t*>(from), n * sizeof *from);
  };
  if (streamRate == rate || count > kMaxPacketSamples) {
    push(samples, count);
  } else if (streamRate < rate) {
    std::array<std::int16_t, kMaxPacketSamples / 2> narrow;
    HalveRate(samples, count / 2, narrow.data());
    push(narrow.data(), count / 2);
  } else {
    std::array<std::int16_t, 2 * kMaxPacketSamples> wide;
    DoubleRate(samples, count, wide.data(), captureLast_);
    push(wide.data(), 2 * count);
  }
}

CallAudio::CallAudio(std::shared_ptr<LineAudio> line, MediaSession& media, CallDigits& digits)
    : line_(std::move(line)), media_(media), digits_(digits) {
  (void)FollowCodec();
  // The line's clock takes this call's packets from now on: one wakeup a
  // tick for all its calls rather than one a packet.
  media_.SetPolled(true);
  // Joined last, with the coder looked up and the media polled, so that the clock does not meet a
  // half-made call.
  line_->Join(this);
}

// Leaves the clock first, before anything its packets use is undone. The media session and the
// digits are held by reference and must outlive this object.
CallAudio::~CallAudio() {
  line_->Leave(this);
  media_.SetPolled(false);
  if (OnDevices()) line_->SetCurrent(nullptr);
}

// Does its work only when the codec changed or no coder was found before, so it can be asked
// often. After false, SendOnePacket and DeliverOnePacket must not run: they use the coder
// unchecked.
bool CallAudio::FollowCodec() {
  const AudioCodec codec = media_.negotiated().codec;
  if (codec != codec_ || !coder_) {
    codec_ = codec;
    coder_ = VoiceCodec::For(codec);
    rate_ = coder_ ? coder_->SampleRate() : 8000;
    // Samples still held were decoded at the old codec's rate and would play at the wrong speed.
    receivedHead_ = 0;
    receivedCount_ = 0;
    if (coder_ && OnDevices()) line_->SetDeviceRate(coder_->SampleRate());
  }
  return coder_ != nullptr;
}

void CallAudio::SendOnePacket() {
  const unsigned rate = SampleRate();
  const std::size_t count = PacketSamples();
  std::array<std::int16_t, kMaxPacketSamples> samples;
  // Most calls of a line are not on its devices: their packets are silence.
  bool silent = !(OnDevices() && line_->Pull(samples.data(), count, rate));
  if (digits_.generating()) {
    // Pull wrote nothing, and the code below may read the samples before a tone fills them.
    if (silent) std::fill(samples.begin(), samples.begin() + count, std::int16_t{0});
    MediaSession& media = media_;
    const auto sendEvent = [&media](char d, bool end) { (void)media.SendEvent(d, end); };
    // Tones replace what plays while they sound; they are made at 8 kHz.
    if (rate == kToneRate) {
      if (digits_.Step(samples.data(), count, sendEvent)) silent = false;
    } else {
      // A 320-sample packet at 16 kHz is halved to 160 for the tone step. It is doubled back only
      // when a tone was made, so other audio keeps its full band.
      std::array<std::int16_t, kTonePacket> narrow;
      HalveRate(samples.data(), kTonePacket, narrow.data());
      if (digits_.Step(narrow.data(), kTonePacket, sendEvent)) {
        DoubleRate(narrow.data(), kTonePacket, samples.data(), toneLast_);
        silent = false;
      }
    }
  }
  // An event takes the place of this tick's audio. It is asked for after Step, which may just have
  // sent one, and after Pull, so a playing stream keeps its pace.
  if (media_.SendPendingEvent(kRtpTicksPerPacket)) return;
  // Leaves the coder one byte a sample at most.
  std::array<std::uint8_t, kMaxPacketSamples> payload;
  const std::size_t size =
      silent ? coder_->EncodeSilence(count, payload.data()) : coder_->Encode(samples.data(), count, payload.data());
  (void)media_.SendAudio(payload.data(), size);
}

void CallAudio::DeliverOnePacket() {
  const std::size_t count = PacketSamples();
  constexpr std::size_t kMask = kReceivedRoom - 1;
  static_assert((kReceivedRoom & kMask) == 0);
  // A packet is decoded only while fewer than a packet time of samples is held, so the ring is
  // fullest at one less than that plus the largest decoded packet.
  static_assert(kMaxPacketSamples - 1 + 2 * kMaxAudioPayload <= kReceivedRoom && kMaxReceived <= kReceivedRoom,
                "the ring holds what one tick may add");
  std::array<std::int16_t, 2 * kMaxAudioPayload> decoded;
  const auto keep = [&] {
    const std::size_t n = coder_->Decode(packet_.data(), packet_.size(), decoded.data());
    for (std::size_t i = 0; i < n; ++i) received_[(receivedHead_ + receivedCount_++) & kMask] = decoded[i];
  };
  // Zeroed, so whatever the far end did not send in time is silence.
  std::array<std::int16_t, kMaxPacketSamples> samples{};
  bool whole = false;  // one packet of just a packet time, straight through
  // The short way is open only with an empty ring; otherwise new audio would overtake what is
  // held.
  if (receivedCount_ == 0 && !(packet_ = media_.NextAudio()).empty()) {
    whole = coder_->SamplesIn(packet_.size()) == count;
    if (whole)
      coder_->Decode(packet_.data(), packet_.size(), samples.data());
    else
      keep();
  }
  // With packets of 240 samples and a count of 160, the first tick reads one and leaves 80, the
  // second reads another and leaves 160, and the third reads none and empties the ring.
  if (!whole) {
    while (receivedCount_ < count && !(packet_ = media_.NextAudio()).empty()) keep();
    const std::size_t n = std::min(receivedCount_, count);
    for (std::size_t i = 0; i < n; ++i) samples[i] = received_[(receivedHead_ + i) & kMask];
    receivedHead_ += n;
    receivedCount_ -= n;
    // Drops the oldest samples, which bounds the delay a burst can leave behind.
    if (receivedCount_ > kMaxReceived) {
      receivedHead_ += receivedCount_ - kMaxReceived;
      receivedCount_ = kMaxReceived;
    }
    receivedHead_ &= kMask;
  }
  // Digits are looked for at 8 kHz in every call, on the devices or not, and in silence too. A
  // packet of 160 samples is taken to be at that rate already.
  if (count == kTonePacket) {
    digits_.AudioReceived(samples.data(), count);
  } else {
    std::array<std::int16_t, kTonePacket> narrow;
    HalveRate(samples.data(), kTonePacket, narrow.data());
    digits_.AudioReceived(narrow.data(), kTonePacket);
  }
  // Runs even when nothing arrived, so a recording gets silence and does not stall.
  if (OnDevices()) line_->Push(samples.data(), count, SampleRate());
}

}  // namespace corvane::platform::sip
