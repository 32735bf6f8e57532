/*
 * Records into the client's buffers in one of two ways. A paced session is read on demand: Advance
 * works out from the pacer how many client bytes are due, captures them into the head buffer and
 * completes each full one, and the timer calls it at the head buffer's end. A session that owns
 * its clock instead calls Push through the feed, and no timer is armed. Both ways share queue_,
 * converted_ and mutex_; headStart_ is the pacer count at which the head buffer begins. A buffer
 * leaves the queue before Complete hands it back.
 */
#include "platform/wavedev/wave_in_stream.h"

#include <algorithm>
#include <cstring>

namespace corvane::platform::wavedev {

// What a clocked session pushes through; detached by the stream before it
// goes, like the output's feed.
class WaveInStream::Feed final : public WaveCaptureFeed {
 public:
  explicit Feed(WaveInStream* stream) : link_(stream) {}
  std::size_t Push(const std::uint8_t* bytes, std::size_t count) override {
    return link_.Call([&](WaveInStream& stream) { return stream.Push(bytes, count); });
  }
  void Fail() override {
    link_.Call([](WaveInStream& stream) {
      stream.Fail();
      return std::size_t{0};
    });
  }
  void Detach() { link_.Detach(); }

 private:
  StreamLink<WaveInStream> link_;
};

// clocked_ is read from session_, so session_ must stay declared before it in the class. The pacer
// runs at the client's pace, so its counts are client bytes even when the device format differs.
WaveInStream::WaveInStream(const WAVEFORMATEX& client, const WAVEFORMATEX& device,
                           std::unique_ptr<WaveCaptureSession> session, std::unique_ptr<StreamConverter> converter,
                           NotifyTarget notify)
    : client_(client),
      device_(device),
      session_(std::move(session)),
      clocked_(session_->OwnsClock()),
      converter_(std::move(converter)),
      notify_(notify),
      pacer_(StreamPaceOf(client)),
      timer_([this] { OnTimer(); }) {}

WaveInStream::~WaveInStream() {
  // The feed is cut off before the session goes, so a late push cannot reach a stream being
  // destroyed.
  if (feed_) feed_->Detach();
  session_.reset();
}

void WaveInStream::AttachClock() {
  if (!clocked_ || feed_) return;
  feed_ = std::make_shared<Feed>(this);
  session_->AttachFeed(feed_);
}

std::size_t WaveInStream::Push(const std::uint8_t* bytes, std::size_t count) {
  std::lock_guard lock(mutex_);
  // Heard while stopped or with no buffer to fill: lost.
  if (!started_ || queue_.empty()) return 0;
  if (converter_) {
    if (!converter_->Convert(bytes, count, converted_)) return 0;
  } else {
    converted_.insert(converted_.end(), bytes, bytes + count);
  }
  FillFromPending();
  return count;
}

std::size_t WaveInStream::FillFromPending() {
  std::size_t taken = 0;
  while (!queue_.empty() && !converted_.empty()) {
    Queued& head = queue_.front();
    std::size_t n = std::min<std::size_t>(head.usable - head.filled, converted_.size());
    n -= n % client_.nBlockAlign;
    // usable and filled are whole blocks, so n is 0 with room left only when less than a block is
    // pending. A buffer with usable 0 passes this test and completes empty.
    if (n == 0 && head.filled < head.usable) break;  // less than a frame so far
    std::memcpy(head.data + head.filled, converted_.data(), n);
    converted_.erase(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(n));
    head.filled += static_cast<std::uint32_t>(n);
    taken += n;
    if (head.filled < head.usable) break;
    Queued done = head;
    queue_.pop_front();
    Complete(done);
  }
  // What no buffer takes now is lost, as on a device.
  if (queue_.empty()) converted_.clear();
  return taken;
}

void WaveInStream::Fail() {
  std::lock_guard lock(mutex_);
  // failed_ is never cleared, so Add and Start refuse from here on, even after a Reset.
  failed_ = true;
  std::deque<Queued> back;
  back.swap(queue_);
  for (Queued& q : back) Complete(q);
  converted_.clear();
}

MMRESULT WaveInStream::Add(WAVEHDR* header) {
  std::lock_guard lock(mutex_);
  if (failed_) return MMSYSERR_NODRIVER;
  const TimePoint now = Clock::Now();
  Advance(now);
  const std::uint32_t length = header->dwBufferLength;
  header->dwBytesRecorded = 0;
  header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  // With an empty queue the new buffer starts at the present count: audio from before it is not
  // owed to it.
  if (queue_.empty()) headStart_ = pacer_.Elapsed(now);
  // With a block of 4, a 1003-byte buffer has 1000 usable bytes.
  queue_.push_back({header, reinterpret_cast<std::uint8_t*>(header->lpData), length - length % client_.nBlockAlign});
  if (started_) pacer_.Run(now);
  Schedule();
  return MMSYSERR_NOERROR;
}

MMRESULT WaveInStream::Start() {
  std::lock_guard lock(mutex_);
  if (failed_) return MMSYSERR_NODRIVER;
  if (started_) return MMSYSERR_NOERROR;
  started_ = true;
  if (!queue_.empty()) pacer_.Run(Clock::Now());
  Schedule();
  return MMSYSERR_NOERROR;
}

void WaveInStream::Stop() {
  std::lock_guard lock(mutex_);
  const TimePoint now = Clock::Now();
  // Must run before started_ is cleared, as Advance does nothing on a stopped stream.
  Advance(now);
  timer_.Cancel();
  started_ = false;
  pacer_.Hold(now, pacer_.Elapsed(now));
  // A partly filled buffer comes back with what it holds.
  if (!queue_.empty() && queue_.front().filled > 0) {
    Queued head = queue_.front();
    queue_.pop_front();
    // The next buffer begins at the present count; left at the old start, it would be owed the
    // bytes just handed back.
    headStart_ = pacer_.Elapsed(now);
    Complete(head);
  }
}

void WaveInStream::Reset() {
  std::lock_guard lock(mutex_);
  Advance(Clock::Now());
  timer_.Cancel();
  started_ = false;
  std::deque<Queued> back;
  back.swap(queue_);
  for (Queued& q : back) Complete(q);
  converted_.clear();
  pacer_.Restart();
  headStart_ = 0;
}

bool WaveInStream::Close() {
  std::lock_guard lock(mutex_);
  Advance(Clock::Now());
  if (!queue_.empty()) return false;
  timer_.Cancel();
  notify_.Post(MM_WIM_CLOSE, handle_, 0);
  return true;
}

void WaveInStream::Advance(TimePoint now) {
  if (!started_ || clocked_) return;
  const std::uint64_t captured = pacer_.Elapsed(now);
  while (!queue_.empty()) {
    Queued& head = queue_.front();
    // With headStart_ 1000, usable 800 and a block of 4, a count of 1403 fills the head to 400 and
    // returns; a count of 1900 completes it, and the next buffer starts at 1800.
    if (captured < headStart_ + head.usable) {
      std::uint64_t part = captured - headStart_;
      FillUpTo(head, static_cast<std::uint32_t>(part - part % client_.nBlockAlign));
      return;
    }
    FillUpTo(head, head.usable);
    headStart_ += head.usable;
    Queued done = head;
    queue_.pop_front();
    Complete(done);
  }
  // No buffer to fill: what the device hears meanwhile is lost.
  pacer_.Hold(now, headStart_);
}

void WaveInStream::FillUpTo(Queued& q, std::uint32_t bytes) {
  if (bytes <= q.filled) return;
  CaptureClientBytes(q.data + q.filled, bytes - q.filled);
  q.filled = bytes;
}

void WaveInStream::CaptureClientBytes(std::uint8_t* out, std::size_t count) {
  if (!converter_) {
    session_->Capture(out, count);
    return;
  }
  // Converted audio comes in the converter's own portions: keep what is
  // left over for the next buffer, so the recording runs on without gaps.
  const StreamPace devicePace = StreamPaceOf(device_);
  const StreamPace clientPace = StreamPaceOf(client_);
  // Bytes per second is bytes * framesPerSecond / frames; cross-multiplying keeps the ratio in
  // whole numbers. From 192000 device bytes a second to 16000 for the client, 1600 missing bytes
  // ask for 1600 * 12 plus 16 blocks of 4, which is 19264.
  const std::uint64_t deviceRate = std::uint64_t{devicePace.bytes} * devicePace.framesPerSecond * clientPace.frames;
  const std::uint64_t clientRate =
      std::max<std::uint64_t>(1, std::uint64_t{clientPace.bytes} * clientPace.framesPerSecond * devicePace.frames);
  // A converter may hold audio back, so several rounds can be needed; the limit stops the loop if
  // it never yields enough.
  for (int round = 0; converted_.size() < count && round < 8; ++round) {
    std::uint64_t want = (count - converted_.size()) * deviceRate / clientRate + device_.nBlockAlign * 16u;
    want -= want % device_.nBlockAlign;
    raw_.resize(want);
    session_->Capture(raw_.data(), raw_.size());
    if (!converter_->Convert(raw_.data(), raw_.size(), converted_)) break;
  }
  const std::size_t have = std::min(count, converted_.size());
  std::memcpy(out, converted_.data(), have);
  converted_.erase(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(have));
  // Only if the converter failed: silence for the rest.
  std::memset(out + have, client_.wFormatTag == WAVE_FORMAT_PCM && client_.wBitsPerSample == 8 ? 0x80 : 0,
              count - have);
}

void WaveInStream::Complete(Queued& q) {
  q.header->dwBytesRecorded = q.filled;
  q.header->dwFlags = (q.header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  notify_.Post(MM_WIM_DATA, handle_, reinterpret_cast<LParam>(q.header));
}

void WaveInStream::Schedule() {
  if (!started_ || clocked_ || queue_.empty()) {
    timer_.Cancel();
    return;
  }
  const TimePoint due = pacer_.WhenElapsed(headStart_ + queue_.front().usable);
  timer_.Arm(due);
}

void WaveInStream::OnTimer() {
  std::lock_guard lock(mutex_);
  // A late timer loses no buffers: Advance completes all that are due by now, and Schedule then
  // aims at the new head.
  Advance(Clock::Now());
  Schedule();
}

}  // namespace corvane::platform::wavedev
