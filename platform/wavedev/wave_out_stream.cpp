#include "platform/wavedev/wave_out_stream.h"

#include <algorithm>
#include <cstring>

namespace corvane::platform::wavedev {

namespace {
constexpr Duration kFramePeriod = std::chrono::milliseconds(20);
}  // namespace

// What a clocked session pulls through. It never keeps the stream alive:
// the stream detaches it first thing when it goes, waiting for a pull
// that is under way.
class WaveOutStream::Feed final : public WaveRenderFeed {
 public:
  explicit Feed(WaveOutStream* stream) : link_(stream) {}
  std::size_t Pull(std::uint8_t* bytes, std::size_t count) override {
    return link_.Call([&](WaveOutStream& stream) { return stream.Pull(bytes, count); });
  }
  void Detach() { link_.Detach(); }

 private:
  StreamLink<WaveOutStream> link_;
};

WaveOutStream::WaveOutStream(const WAVEFORMATEX& client, std::uint16_t deviceBlock,
                             std::unique_ptr<WaveRenderSession> session, std::unique_ptr<StreamConverter> converter,
                             NotifyTarget notify)
    : client_(client),
      deviceBlock_(deviceBlock == 0 ? 1 : deviceBlock),
      session_(std::move(session)),
      clocked_(session_->OwnsClock()),
      converter_(std::move(converter)),
      notify_(notify),
      pacer_(StreamPaceOf(client)) {}

WaveOutStream::~WaveOutStream() {
  if (feed_) feed_->Detach();
  // The session stops its own clock before the rest of the stream goes.
  session_.reset();
}

void WaveOutStream::AttachClock() {
  if (!clocked_ || feed_) return;
  feed_ = std::make_shared<Feed>(this);
  session_->AttachFeed(feed_);
}

std::size_t WaveOutStream::Pull(std::uint8_t* out, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (paused_) return 0;
  std::size_t done = 0;
  while (done < count) {
    if (!tail_.empty()) {
      const std::size_t n = std::min(tail_.size(), count - done);
      std::memcpy(out + done, tail_.data(), n);
      tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(n));
      done += n;
      continue;
    }
    if (queue_.empty()) break;
    Queued& head = queue_.front();
    const std::size_t n = std::min(head.device.size() - head.delivered, count - done);
    std::memcpy(out + done, head.device.data() + head.delivered, n);
    head.delivered += n;
    done += n;
    if (head.delivered < head.device.size()) continue;
    headStart_ += head.length;
    Queued finished = std::move(head);
    queue_.pop_front();
    Complete(finished);
    // The last buffer is out: what a rate converter still holds plays next.
    if (queue_.empty() && converter_) {
      converter_->Drain(tail_);
      tail_.resize(tail_.size() - tail_.size() % deviceBlock_);
    }
  }
  return done;
}

MMRESULT WaveOutStream::Write(WAVEHDR* header) {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::Now();
  Advance(now);
  // The bytes are taken now: the device never reads the client's buffer
  // later, whatever the client does with the header meanwhile.
  Queued q{header, header->dwBufferLength, {}, 0};
  const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
  if (converter_) {
    if (!converter_->Convert(data, q.length, q.device)) return MMSYSERR_ERROR;
  } else {
    q.device.assign(data, data + q.length);
  }
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (queue_.empty() && !clocked_) headStart_ = pacer_.Elapsed(now);
  queue_.push_back(std::move(q));
  if (!paused_) pacer_.Run(now);
  Schedule();
  return MMSYSERR_NOERROR;
}

void WaveOutStream::Pause() {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::Now();
  Advance(now);
  paused_ = true;
  pacer_.Hold(now, pacer_.Elapsed(now));
  timer_.Cancel();
}

void WaveOutStream::Restart() {
  std::lock_guard lock(mutex_);
  if (!paused_) return;
  paused_ = false;
  if (!queue_.empty()) pacer_.Run(Clock::Now());
  Schedule();
}

void WaveOutStream::Reset() {
  std::lock_guard lock(mutex_);
  Advance(Clock::Now());
  timer_.Cancel();
  std::deque<Queued> back;
  back.swap(queue_);
  for (Queued& q : back) Complete(q);
  tail_.clear();
  // What the converter still holds of the dropped buffers is dropped too.
  if (converter_) {
    std::vector<std::uint8_t> dropped;
    converter_->Drain(dropped);
  }
  pacer_.Restart();
  headStart_ = 0;
}

bool WaveOutStream::Close() {
  std::lock_guard lock(mutex_);
  Advance(Clock::Now());
  if (!queue_.empty()) return false;
  timer_.Cancel();
  notify_.Post(MM_WOM_CLOSE, handle_, 0);
  return true;
}

std::uint64_t WaveOutStream::PlayedBytes() {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::Now();
  Advance(now);
  if (clocked_) {
    if (queue_.empty() || queue_.front().device.empty()) return headStart_;
    const Queued& head = queue_.front();
    return headStart_ + head.length * head.delivered / head.device.size();
  }
  std::uint64_t end = headStart_;
  for (const Queued& q : queue_) end += q.length;
  return std::min(pacer_.Elapsed(now), end);
}

void WaveOutStream::Advance(TimePoint now) {
  if (paused_ || clocked_) return;  // nothing plays or completes while paused
  const std::uint64_t played = pacer_.Elapsed(now);
  while (!queue_.empty()) {
    Queued& head = queue_.front();
    if (played < headStart_ + head.length) {
      DeliverUpTo(head, played - headStart_);
      return;
    }
    DeliverUpTo(head, head.length);
    headStart_ += head.length;
    Queued done = std::move(head);
    queue_.pop_front();
    Complete(done);
  }
  // Nothing left to play: the count stands at the end of the last buffer,
  // and what a rate converter still holds of it plays now.
  if (pacer_.running() && converter_) {
    std::vector<std::uint8_t> tail;
    converter_->Drain(tail);
    tail.resize(tail.size() - tail.size() % deviceBlock_);
    if (!tail.empty()) session_->Render(tail.data(), tail.size());
  }
  pacer_.Hold(now, headStart_);
}

void WaveOutStream::DeliverUpTo(Queued& q, std::uint64_t playedOfBuffer) {
  std::size_t target = q.device.size();
  if (playedOfBuffer < q.length) {
    target = static_cast<std::size_t>(q.device.size() * playedOfBuffer / q.length);
    target -= target % deviceBlock_;
  }
  if (target > q.delivered) {
    session_->Render(q.device.data() + q.delivered, target - q.delivered);
    q.delivered = target;
  }
}

void WaveOutStream::Complete(Queued& q) {
  q.header->dwFlags = (q.header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  notify_.Post(MM_WOM_DONE, handle_, reinterpret_cast<LParam>(q.header));
}

void WaveOutStream::Schedule() {
  timer_.Cancel();
  if (paused_ || clocked_ || queue_.empty()) return;
  // The device wakes at the end of the head buffer, and at least every
  // frame period before it, so what plays reaches the session as it plays.
  const TimePoint due = std::min(pacer_.WhenElapsed(headStart_ + queue_.front().length), Clock::Now() + kFramePeriod);
  timer_.Arm(due, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->OnTimer();
  });
}

void WaveOutStream::OnTimer() {
  std::lock_guard lock(mutex_);
  Advance(Clock::Now());
  Schedule();
}

}  // namespace corvane::platform::wavedev
