#include "platform/sip/line_audio.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/platform/wave_device.h"
#include "platform/acm/sample_codec.h"
#include "platform/wavedev/wave_format.h"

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

void LineAudio::Pull(std::int16_t* samples, std::size_t count) {
  std::shared_ptr<WaveRenderFeed> feed;
  {
    std::lock_guard lock(feedMutex_);
    feed = render_;
  }
  std::vector<std::uint8_t> pcm(count * 2);
  if (feed) feed->Pull(pcm.data(), pcm.size());  // the rest stays silence
  for (std::size_t i = 0; i < count; ++i) samples[i] = acm::LoadAs<std::int16_t>(&pcm[2 * i]);
}

void LineAudio::Push(const std::int16_t* samples, std::size_t count) {
  std::shared_ptr<WaveCaptureFeed> feed;
  {
    std::lock_guard lock(feedMutex_);
    feed = capture_;
  }
  if (!feed) return;
  std::vector<std::uint8_t> pcm(count * 2);
  for (std::size_t i = 0; i < count; ++i) acm::StoreAs<std::int16_t>(&pcm[2 * i], samples[i]);
  feed->Push(pcm.data(), pcm.size());
}

CallAudio::CallAudio(std::shared_ptr<LineAudio> line, MediaSession& media, CallDigits& digits)
    : line_(std::move(line)), media_(media), digits_(digits) {
  line_->Join(this);
}

CallAudio::~CallAudio() {
  line_->Leave(this);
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
  std::array<std::int16_t, kSamplesPerPacket> samples{};
  if (OnDevices()) line_->Pull(samples.data(), samples.size());
  if (digits_.generating()) {
    MediaSession& media = media_;
    // Tones replace what plays while they sound.
    digits_.Step(samples.data(), samples.size(), [&media](char d, bool end) { (void)media.SendEvent(d, end); });
  }
  if (media_.SendPendingEvent(kSamplesPerPacket)) return;
  const G711 codec = media_.negotiated().codec;
  std::array<std::uint8_t, kSamplesPerPacket> payload{};
  for (std::size_t i = 0; i < kSamplesPerPacket; ++i)
    payload[i] = codec == G711::kALaw ? acm::LinearToALaw(samples[i]) : acm::LinearToMuLaw(samples[i]);
  (void)media_.SendAudio(payload.data(), payload.size());
}

void CallAudio::DeliverOnePacket() {
  const std::int16_t* expand = ExpansionFor(media_.negotiated().codec);
  std::vector<std::uint8_t> packet;
  while (received_.size() < kSamplesPerPacket && media_.NextAudio(packet))
    for (std::uint8_t b : packet) received_.push_back(expand[b]);
  std::array<std::int16_t, kSamplesPerPacket> samples{};
  for (std::size_t i = 0; i < kSamplesPerPacket && !received_.empty(); ++i) {
    samples[i] = received_.front();
    received_.pop_front();
  }
  while (received_.size() > kMaxReceived) received_.pop_front();
  digits_.AudioReceived(samples.data(), samples.size());
  if (OnDevices()) line_->Push(samples.data(), samples.size());
}

}  // namespace corvane::platform::sip
