#include "platform/sip/line_audio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/platform/wave_device.h"
#include "platform/acm/sample_codec.h"
#include "platform/wavedev/wave_format.h"

// Last: its macros would clash with the headers above.
#include <spandsp.h>

namespace corvane::platform::sip {

using namespace std::chrono_literals;

namespace {

constexpr Duration kPacketTime = 20ms;
// Behind by more than this (a stalled loop), the clock starts afresh
// instead of sending a burst.
constexpr Duration kMaxLag = 200ms;
// Received audio kept beyond what the next packets need, at most.
constexpr std::size_t kMaxReceived = 8 * kSamplesPerPacket;

constexpr std::uint16_t kManufacturerId = 0x00FF;
constexpr std::uint32_t kDriverVersion = 0x0100;

WAVEFORMATEX LineFormat() { return wavedev::MakePcmFormat(8000, 16, 1); }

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
    d.formats = WAVE_INVALIDFORMAT;  // 8 kHz only: no standard rate
    return d;
  }
  DWORD line_;
  std::weak_ptr<LineAudio> audio_;
};

class Render final : public WaveRenderSession {
 public:
  explicit Render(std::weak_ptr<LineAudio> audio) : audio_(std::move(audio)) {}
  ~Render() override {
    if (auto a = audio_.lock()) a->SetRenderFeed(nullptr);
  }
  bool OwnsClock() const override { return true; }
  void AttachFeed(std::shared_ptr<WaveRenderFeed> feed) override {
    if (auto a = audio_.lock()) a->SetRenderFeed(std::move(feed));
  }

 private:
  std::weak_ptr<LineAudio> audio_;
};

class Capture final : public WaveCaptureSession {
 public:
  explicit Capture(std::weak_ptr<LineAudio> audio) : audio_(std::move(audio)) {}
  ~Capture() override {
    if (auto a = audio_.lock()) a->SetCaptureFeed(nullptr);
  }
  bool OwnsClock() const override { return true; }
  void AttachFeed(std::shared_ptr<WaveCaptureFeed> feed) override {
    if (auto a = audio_.lock()) a->SetCaptureFeed(std::move(feed));
  }

 private:
  std::weak_ptr<LineAudio> audio_;
};

class Output final : public WaveOutBackend, Device {
 public:
  Output(DWORD line, std::weak_ptr<LineAudio> audio) : Device(line, std::move(audio)) {}
  WaveDeviceDescription Describe() const override { return Description("Out", 5); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return wavedev::SameFormat(f, LineFormat()); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return LineFormat(); }
  std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX&) override {
    auto a = audio_.lock();
    if (!a || a->HasRenderFeed()) return nullptr;  // one stream at a time
    return std::make_unique<Render>(audio_);
  }
};

class Input final : public WaveInBackend, Device {
 public:
  Input(DWORD line, std::weak_ptr<LineAudio> audio) : Device(line, std::move(audio)) {}
  WaveDeviceDescription Describe() const override { return Description("In", 6); }
  bool SupportsFormat(const WAVEFORMATEX& f) const override { return wavedev::SameFormat(f, LineFormat()); }
  WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX&) const override { return LineFormat(); }
  std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX&) override {
    auto a = audio_.lock();
    if (!a || a->HasCaptureFeed()) return nullptr;
    return std::make_unique<Capture>(audio_);
  }
};

const std::int16_t* ExpansionFor(G711 codec) {
  return codec == G711::kALaw ? acm::ALawToLinearTable() : acm::MuLawToLinearTable();
}

// What a packet of silence compresses to.
std::uint8_t SilenceOf(G711 codec) { return codec == G711::kALaw ? linear_to_alaw(0) : linear_to_ulaw(0); }

void Compress(G711 codec, const std::int16_t* samples, std::uint8_t* out, std::size_t count) {
  if (codec == G711::kALaw)
    for (std::size_t i = 0; i < count; ++i) out[i] = linear_to_alaw(samples[i]);
  else
    for (std::size_t i = 0; i < count; ++i) out[i] = linear_to_ulaw(samples[i]);
}

}  // namespace

std::shared_ptr<LineAudio> LineAudio::Create(DWORD line) {
  std::shared_ptr<LineAudio> a(new LineAudio());
  a->output_ = std::make_shared<Output>(line, std::weak_ptr<LineAudio>(a));
  a->input_ = std::make_shared<Input>(line, std::weak_ptr<LineAudio>(a));
  return a;
}

void LineAudio::SetRenderFeed(std::shared_ptr<WaveRenderFeed> feed) {
  std::lock_guard lock(feedMutex_);
  render_ = std::move(feed);
}

void LineAudio::SetCaptureFeed(std::shared_ptr<WaveCaptureFeed> feed) {
  std::lock_guard lock(feedMutex_);
  capture_ = std::move(feed);
}

bool LineAudio::HasRenderFeed() const {
  std::lock_guard lock(feedMutex_);
  return render_ != nullptr;
}

bool LineAudio::HasCaptureFeed() const {
  std::lock_guard lock(feedMutex_);
  return capture_ != nullptr;
}

bool LineAudio::Pull(std::int16_t* samples, std::size_t count) {
  std::shared_ptr<WaveRenderFeed> feed;
  {
    std::lock_guard lock(feedMutex_);
    feed = render_;
  }
  if (!feed) return false;
  // The line's format is 16-bit samples in host order, as `samples` holds them.
  std::memset(samples, 0, count * sizeof *samples);
  feed->Pull(reinterpret_cast<std::uint8_t*>(samples), count * sizeof *samples);  // the rest stays silence
  return true;
}

void LineAudio::Push(const std::int16_t* samples, std::size_t count) {
  std::shared_ptr<WaveCaptureFeed> feed;
  {
    std::lock_guard lock(feedMutex_);
    feed = capture_;
  }
  if (!feed) return;
  feed->Push(reinterpret_cast<const std::uint8_t*>(samples), count * sizeof *samples);
}

CallAudio::CallAudio(std::shared_ptr<LineAudio> line, MediaSession& media, CallDigits& digits)
    : line_(std::move(line)), media_(media), digits_(digits) {
  packet_.reserve(kMaxAudioPayload);
  // The line's clock takes this call's packets from now on: one wakeup a
  // tick for all its calls rather than one a packet.
  media_.SetPolled(true);
  line_->Join(this);
}

CallAudio::~CallAudio() {
  line_->Leave(this);
  media_.SetPolled(false);
  if (OnDevices()) line_->SetCurrent(nullptr);
}

void LineAudio::Join(CallAudio* call) {
  ticking_.push_back(call);
  if (tick_) return;
  nextTick_ = Clock::Now() + kPacketTime;
  Schedule();
}

void LineAudio::Leave(CallAudio* call) {
  ticking_.erase(std::remove(ticking_.begin(), ticking_.end(), call), ticking_.end());
  if (ticking_.empty() && tick_) {
    CancelEvent(tick_);
    tick_ = 0;
  }
}

void LineAudio::Schedule() {
  std::weak_ptr<LineAudio> self = weak_from_this();
  tick_ = ScheduleAt(nextTick_, [self] {
    if (auto a = self.lock()) a->Tick();
  });
}

void LineAudio::Tick() {
  tick_ = 0;
  // A copy: nothing a tick reports can end a call before the tick is over,
  // but the list is the line's own.
  const std::vector<CallAudio*> calls = ticking_;
  for (CallAudio* c : calls) c->Tick();
  if (ticking_.empty()) return;
  nextTick_ += kPacketTime;
  if (Clock::Now() - nextTick_ > kMaxLag) nextTick_ = Clock::Now() + kPacketTime;
  Schedule();
}

void CallAudio::SendOnePacket() {
  std::array<std::int16_t, kSamplesPerPacket> samples;
  // Most calls of a line are not on its devices: their packets are silence,
  // compressed once.
  bool silent = !(OnDevices() && line_->Pull(samples.data(), samples.size()));
  if (digits_.generating()) {
    if (silent) samples.fill(0);
    MediaSession& media = media_;
    // Tones replace what plays while they sound.
    if (digits_.Step(samples.data(), samples.size(), [&media](char d, bool end) { (void)media.SendEvent(d, end); }))
      silent = false;
  }
  if (media_.SendPendingEvent(kSamplesPerPacket)) return;
  std::array<std::uint8_t, kSamplesPerPacket> payload;
  const G711 codec = media_.negotiated().codec;
  if (silent)
    payload.fill(SilenceOf(codec));
  else
    Compress(codec, samples.data(), payload.data(), payload.size());
  (void)media_.SendAudio(payload.data(), payload.size());
}

void CallAudio::DeliverOnePacket() {
  const std::int16_t* expand = ExpansionFor(media_.negotiated().codec);
  constexpr std::size_t kMask = kReceivedRoom - 1;
  static_assert((kReceivedRoom & kMask) == 0);
  static_assert(kSamplesPerPacket - 1 + kMaxAudioPayload <= kReceivedRoom && kMaxReceived <= kReceivedRoom,
                "the ring holds what one tick may add");
  const auto keep = [&] {
    for (std::uint8_t b : packet_) received_[(receivedHead_ + receivedCount_++) & kMask] = expand[b];
  };
  std::array<std::int16_t, kSamplesPerPacket> samples{};
  bool whole = false;  // one packet of just a packet time, straight through
  if (receivedCount_ == 0 && media_.NextAudio(packet_)) {
    whole = packet_.size() == kSamplesPerPacket;
    if (whole)
      for (std::size_t i = 0; i < kSamplesPerPacket; ++i) samples[i] = expand[packet_[i]];
    else
      keep();
  }
  if (!whole) {
    while (receivedCount_ < kSamplesPerPacket && media_.NextAudio(packet_)) keep();
    const std::size_t n = std::min(receivedCount_, kSamplesPerPacket);
    for (std::size_t i = 0; i < n; ++i) samples[i] = received_[(receivedHead_ + i) & kMask];
    receivedHead_ += n;
    receivedCount_ -= n;
    if (receivedCount_ > kMaxReceived) {
      receivedHead_ += receivedCount_ - kMaxReceived;
      receivedCount_ = kMaxReceived;
    }
    receivedHead_ &= kMask;
  }
  digits_.AudioReceived(samples.data(), samples.size());
  if (OnDevices()) line_->Push(samples.data(), samples.size());
}

}  // namespace corvane::platform::sip
