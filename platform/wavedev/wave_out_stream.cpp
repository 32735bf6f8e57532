#include "platform/wavedev/wave_out_stream.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "corvane/platform/acm.h"
#include "platform/internal/reset_hook.h"

namespace corvane::platform::wavedev {

namespace {
constexpr Duration kFramePeriod = std::chrono::milliseconds(20);
// Converting ahead: at least two frames, in chunks of a fifth of a second.
constexpr Duration kConvertLead = 2 * kFramePeriod;
constexpr Duration kConvertChunk = std::chrono::milliseconds(200);

// Streams opened since the platform started: each takes the next share of
// a chunk for its first one, by the golden ratio, so that any number of
// them spread evenly.
std::atomic<std::uint32_t> g_streamsOpened{0};
const bool g_registered = RegisterResetHook([] { g_streamsOpened = 0; });

std::uint64_t BytesOf(Duration span, const WAVEFORMATEX& format) {
  const std::uint64_t bytes = std::uint64_t{format.nAvgBytesPerSec} * span.count() / 1'000'000;
  const std::uint64_t block = std::max<std::uint16_t>(format.nBlockAlign, 1);
  return std::max(block, bytes - bytes % block);
}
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
  void Fail() override {
    link_.Call([](WaveOutStream& stream) {
      stream.Fail();
      return std::size_t{0};
    });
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
      convertAhead_(converter_ && !clocked_),
      notify_(notify),
      pacer_(StreamPaceOf(client)),
      timer_([this] { OnTimer(); }) {
  if (!convertAhead_) return;
  leadBytes_ = BytesOf(kConvertLead, client_);
  chunkBytes_ = BytesOf(kConvertChunk, client_);
  const double share = std::fmod((g_streamsOpened.fetch_add(1) + 1) * 0.6180339887498949, 1.0);
  const std::uint64_t block = std::max<std::uint16_t>(client_.nBlockAlign, 1);
  firstChunkBytes_ = std::max(block, static_cast<std::uint64_t>(share * static_cast<double>(chunkBytes_)) / block * block);
}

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
  while (done < count && !queue_.empty()) {
    Queued& head = queue_.front();
    const std::size_t n = std::min(head.device.size() - head.delivered, count - done);
    if (n > 0) std::memcpy(out + done, head.device.data() + head.delivered, n);
    head.delivered += n;
    done += n;
    if (head.delivered < head.device.size()) continue;
    // The last buffer is out: what a rate converter still holds of it
    // plays before it counts as done, so a client that closes at once
    // loses nothing.
    if (queue_.size() == 1 && converter_ && !head.drained) {
      head.drained = true;
      std::vector<std::uint8_t> rest;
      converter_->Drain(rest);
      rest.resize(rest.size() - rest.size() % deviceBlock_);
      head.device.insert(head.device.end(), rest.begin(), rest.end());
      if (!rest.empty()) continue;
    }
    headStart_ += head.length;
    unheard_.emplace_back(head.header, headStart_);
    Recycle(head);
    queue_.pop_front();
  }
  CompleteHeard();
  return done;
}

std::uint64_t WaveOutStream::HeardBytes() {
  std::uint64_t pulled = headStart_;
  if (!queue_.empty() && !queue_.front().device.empty()) {
    const Queued& head = queue_.front();
    pulled += head.length * head.delivered / head.device.size();
  }
  // What the card still holds, in whole client frames, rounded up.
  const std::uint64_t block = client_.nBlockAlign == 0 ? 1 : client_.nBlockAlign;
  // (in client bytes at the stream's true pace, not a compressed header's
  // estimate).
  const StreamPace pace = StreamPaceOf(client_);
  const std::uint64_t bytesPerSecond =
      pace.frames == 0 ? client_.nAvgBytesPerSec : std::uint64_t{pace.bytes} * pace.framesPerSecond / pace.frames;
  std::uint64_t unplayed = session_->UnplayedMicroseconds() * bytesPerSecond / 1'000'000u;
  unplayed = (unplayed + block - 1) / block * block;
  const std::uint64_t heard = pulled > unplayed ? pulled - unplayed : 0;
  // Never backwards, never past what was pulled.
  heard_ = std::min(std::max(heard_, heard), pulled);
  return heard_;
}

void WaveOutStream::CompleteHeard() {
  if (unheard_.empty()) return;
  const std::uint64_t heard = HeardBytes();
  while (!unheard_.empty() && unheard_.front().second <= heard) {
    WAVEHDR* header = unheard_.front().first;
    unheard_.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    notify_.Post(MM_WOM_DONE, handle_, reinterpret_cast<LParam>(header));
  }
}

void WaveOutStream::Fail() {
  std::lock_guard lock(mutex_);
  failed_ = true;
  CompleteUnheard();
  // What was queued never plays; the position stays where the device
  // stopped.
  std::deque<Queued> back;
  back.swap(queue_);
  for (Queued& q : back) Complete(q);
}

MMRESULT WaveOutStream::Write(WAVEHDR* header) {
  std::lock_guard lock(mutex_);
  if (failed_) return MMSYSERR_NODRIVER;
  const TimePoint now = Clock::Now();
  Advance(now);
  // The bytes are taken now: the device never reads the client's buffer
  // later, whatever the client does with the header meanwhile.
  Queued q{header, header->dwBufferLength, TakeSpare(), 0, {}, 0};
  const auto* data = reinterpret_cast<const std::uint8_t*>(header->lpData);
  if (converter_ && clocked_) {
    if (!converter_->Convert(data, q.length, q.device)) {
      Recycle(q);
      return MMSYSERR_ERROR;
    }
  } else if (converter_) {
    q.source = TakeSpare();
    q.source.assign(data, data + q.length);
  } else {
    q.device.assign(data, data + q.length);
  }
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (queue_.empty() && !clocked_) headStart_ = pacer_.Elapsed(now);
  queue_.push_back(std::move(q));
  if (convertAhead_) {
    ConvertAhead(pacer_.Elapsed(now));
    if (queue_.back().failed && queue_.back().converted == queue_.back().length && queue_.back().device.empty()) {
      // Nothing of it could be converted: the write fails.
      queue_.pop_back();
      header->dwFlags &= ~WHDR_INQUEUE;
      return MMSYSERR_ERROR;
    }
  }
  if (!paused_) pacer_.Run(now);
  Schedule(now);
  return MMSYSERR_NOERROR;
}

void WaveOutStream::Pause() {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::Now();
  Advance(now);
  if (clocked_ && !paused_) session_->Hold(true);
  paused_ = true;
  pacer_.Hold(now, pacer_.Elapsed(now));
  timer_.Cancel();
}

void WaveOutStream::Restart() {
  std::lock_guard lock(mutex_);
  if (!paused_) return;
  paused_ = false;
  if (clocked_) session_->Hold(false);
  const TimePoint now = Clock::Now();
  if (!queue_.empty()) pacer_.Run(now);
  Schedule(now);
}

void WaveOutStream::Reset() {
  std::lock_guard lock(mutex_);
  Advance(Clock::Now());
  timer_.Cancel();
  if (clocked_) session_->Discard();
  CompleteUnheard();
  heard_ = 0;
  std::deque<Queued> back;
  back.swap(queue_);
  for (Queued& q : back) Complete(q);
  firstChunk_ = true;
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
  if (clocked_) CompleteHeard();
  if (!queue_.empty() || !unheard_.empty()) return false;
  timer_.Cancel();
  notify_.Post(MM_WOM_CLOSE, handle_, 0);
  return true;
}

std::uint64_t WaveOutStream::PlayedBytes() {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::Now();
  Advance(now);
  if (clocked_) return HeardBytes();
  std::uint64_t end = headStart_;
  for (const Queued& q : queue_) end += q.length;
  return std::min(pacer_.Elapsed(now), end);
}

void WaveOutStream::Advance(TimePoint now) {
  if (paused_ || clocked_) return;  // nothing plays or completes while paused
  const std::uint64_t played = pacer_.Elapsed(now);
  if (convertAhead_) ConvertAhead(played);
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
    Recycle(done);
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

void WaveOutStream::ConvertUpTo(Queued& q, std::uint32_t upTo) {
  if (upTo <= q.converted) return;
  if (!converter_->Convert(q.source.data() + q.converted, upTo - q.converted, q.device)) {
    q.failed = true;
    upTo = q.length;
  }
  q.converted = upTo;
  if (q.converted == q.length) Recycle(q.source);
}

void WaveOutStream::ConvertAhead(std::uint64_t played) {
  // Where the converted audio ends, counted like `played`.
  std::uint64_t pos = headStart_;
  std::uint64_t convertedEnd = headStart_;
  for (const Queued& q : queue_) {
    convertedEnd = pos + q.converted;
    if (q.converted < q.length) break;
    pos += q.length;
  }
  if (convertedEnd >= played + leadBytes_) return;
  const std::uint64_t target = played + leadBytes_ + (firstChunk_ ? firstChunkBytes_ : chunkBytes_);
  const std::uint32_t block = std::max<std::uint16_t>(client_.nBlockAlign, 1);
  pos = headStart_;
  for (Queued& q : queue_) {
    if (pos >= target) break;
    if (q.converted < q.length) {
      std::uint64_t upTo = std::min<std::uint64_t>(q.length, target - pos);
      if (upTo < q.length) upTo -= upTo % block;
      ConvertUpTo(q, static_cast<std::uint32_t>(upTo));
      firstChunk_ = false;
      if (q.converted < q.length) break;
    }
    pos += q.length;
  }
}

void WaveOutStream::DeliverUpTo(Queued& q, std::uint64_t playedOfBuffer) {
  std::size_t target = q.device.size();
  if (convertAhead_) {
    // What the converter gave for the bytes played, in proportion to what
    // it has had of the buffer.
    const std::uint32_t block = std::max<std::uint16_t>(client_.nBlockAlign, 1);
    const auto played = static_cast<std::uint32_t>(std::min<std::uint64_t>(playedOfBuffer, q.length));
    ConvertUpTo(q, played == q.length ? played : played - played % block);
    if (played < q.length && q.converted > 0) {
      target = static_cast<std::size_t>(q.device.size() * std::uint64_t{played} / q.converted);
      target -= target % deviceBlock_;
    }
  } else if (playedOfBuffer < q.length) {
    target = static_cast<std::size_t>(q.device.size() * playedOfBuffer / q.length);
    target -= target % deviceBlock_;
  }
  if (target > q.delivered) {
    session_->Render(q.device.data() + q.delivered, target - q.delivered);
    q.delivered = target;
  }
}

void WaveOutStream::CompleteUnheard() {
  while (!unheard_.empty()) {
    WAVEHDR* header = unheard_.front().first;
    unheard_.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    notify_.Post(MM_WOM_DONE, handle_, reinterpret_cast<LParam>(header));
  }
}

void WaveOutStream::Complete(Queued& q) {
  q.header->dwFlags = (q.header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  notify_.Post(MM_WOM_DONE, handle_, reinterpret_cast<LParam>(q.header));
}

void WaveOutStream::Recycle(Queued& q) {
  Recycle(q.device);
  Recycle(q.source);
}

void WaveOutStream::Recycle(std::vector<std::uint8_t>& storage) {
  constexpr std::size_t kMostSpares = 2;
  if (storage.capacity() != 0 && spare_.size() < kMostSpares) {
    storage.clear();
    spare_.push_back(std::move(storage));
  }
  std::vector<std::uint8_t>().swap(storage);
}

std::vector<std::uint8_t> WaveOutStream::TakeSpare() {
  if (spare_.empty()) return {};
  std::vector<std::uint8_t> storage = std::move(spare_.back());
  spare_.pop_back();
  return storage;
}

void WaveOutStream::Schedule(TimePoint now) {
  if (paused_ || clocked_ || queue_.empty()) {
    timer_.Cancel();
    return;
  }
  // The device wakes at the end of the head buffer, and at least every
  // frame period before it, so what plays reaches the session as it plays.
  const TimePoint due = std::min(pacer_.WhenElapsed(headStart_ + queue_.front().length), now + kFramePeriod);
  timer_.Arm(due);
}

void WaveOutStream::OnTimer() {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::Now();
  Advance(now);
  Schedule(now);
}

}  // namespace corvane::platform::wavedev
