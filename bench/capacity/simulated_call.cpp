#include "bench/capacity/simulated_call.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "corvane/platform/sim_audio.h"
#include "corvane/text.h"

namespace corvane::bench {

namespace pf = corvane::platform;

namespace {
// The far end's audio: 8 kHz 16-bit mono.
constexpr std::int64_t kHeardBytesPerSecond = 16000;
// What the far end heard may differ from the prompt by the rounding of a
// rate conversion, no more.
constexpr double kCompleteShare = 0.995;
// How close to its end a prompt is looked at on every sampler tick.
constexpr pf::Duration kNearEnd = std::chrono::milliseconds(250);
int g_reportedFailures = 0;

// The size of a recorded file's data chunk, or -1 when it has none.
std::int64_t RecordedDataBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::int64_t found = -1;
  unsigned char riff[12];
  if (std::fread(riff, 1, 12, f) == 12) {
    unsigned char chunk[8];
    while (std::fread(chunk, 1, 8, f) == 8) {
      const std::uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<std::uint32_t>(chunk[7]) << 24;
      if (std::memcmp(chunk, "data", 4) == 0) {
        found = size;
        break;
      }
      if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) break;
    }
  }
  std::fclose(f);
  return found;
}
}  // namespace

SimulatedCall::SimulatedCall(std::uint32_t line, const CallPlan& plan, CallObserver& observer)
    : line_(line), plan_(plan), observer_(observer), wave_(site_), far_(line) {
  HookLine();
  HookWave();
}

ResultCode SimulatedCall::Open() {
  if (ResultCode r = wave_.Init(); r != 0) return r;
  if (plan_.record) wave_.MeterIn(CtlTrue);
  tapi_.LineIndex(static_cast<std::int32_t>(line_));
  return tapi_.LineOpenX(0, 0);
}

void SimulatedCall::Offer(pf::TimePoint at) {
  far_.OfferCall(at, {pf::LINECALLPARTYID_ADDRESS | pf::LINECALLPARTYID_NAME, std::to_string(5550000 + line_),
                      "Caller " + std::to_string(line_)});
}

bool SimulatedCall::NearPromptEnd(pf::TimePoint now) const {
  if (!promptStarted_ || promptDone_ || heardAll_) return false;
  const pf::Duration span{static_cast<std::int64_t>(plan_.promptHeardBytes) * 1'000'000 / kHeardBytesPerSecond};
  return now >= firstHeard_ + span - kNearEnd;
}

bool SimulatedCall::SampleLag(pf::TimePoint now) {
  if (!playing_ || promptDone_ || heardAll_) return promptStarted_;
  const auto heard = static_cast<std::int64_t>(pf::sim::FarEndReceivedBytes(line_));
  const pf::Duration heardSpan{heard * 1'000'000 / kHeardBytesPerSecond};
  if (!promptStarted_) {
    if (heard == 0) return false;
    // Looked at often until it starts: the start is what has been heard,
    // counted back from now.
    promptStarted_ = true;
    firstHeard_ = std::max(playStart_, now - heardSpan);
    return true;
  }
  const std::int64_t lag = (now - firstHeard_ - heardSpan).count();
  if (lag > maxLagUs_) maxLagUs_ = lag;
  // Once the far end has it all there is no lag left to look at: a later
  // sample would count how long the host takes to learn of the end (behind
  // the other calls' teardown when they all end at once), not what the far
  // end hears. This last sample comes at most a tick after the last bytes.
  if (static_cast<double>(heard) >= static_cast<double>(plan_.promptHeardBytes) * kCompleteShare) heardAll_ = true;
  return true;
}

void SimulatedCall::Close() {
  tapi_.DeInit();
  wave_.DeInit();
}

void SimulatedCall::Fail(const char* step, std::int32_t code) {
  ++failures_;
  if (g_reportedFailures++ < 10) std::fprintf(stderr, "line %u: %s failed: %d\n", line_, step, code);
}

void SimulatedCall::HookLine() {
  tapi_.Events.IncomingCall = [this] {
    if (ResultCode r = tapi_.LineAnswer(); r < 0) Fail("LineAnswer", r);
  };
  tapi_.Events.Connected = [this] { StartMedia(); };
  tapi_.Events.Disconnected = [this] {
    // The far end never hangs up first; a disconnect before the prompt
    // ended is a failure.
    if (!promptDone_) Fail("call (disconnected early)", 0);
  };
  tapi_.Events.Idle = [this] {
    idle_ = true;
    if (ResultCode r = tapi_.LineClose(); r != 0) Fail("LineClose", r);
    MaybeFinished();
  };
}

void SimulatedCall::HookWave() {
  wave_.Events.DonePlay = [this] { PromptDone(); };
  wave_.Events.DoneRecord = [this] { RecordingDone(); };
  wave_.Events.InMeter = [this](std::int16_t) { ++meterReadings_; };
  wave_.Events.InBuffer = [this](std::uintptr_t bytes, std::int32_t size) {
    // A host would look at the samples; touching them keeps the copy honest.
    if (bytes != 0 && size > 0) analysedBytes_ += static_cast<std::uint32_t>(size) + (*reinterpret_cast<const char*>(bytes) & 0);
  };
  wave_.Events.Err = [this](const std::u16string& function, std::int32_t number, const std::u16string&) {
    Fail(("Err " + text::ToAnsi(function)).c_str(), number);
  };
}

void SimulatedCall::StartMedia() {
  std::int32_t out = tapi_.lineGetID(DEVICECLASS::WAVEOUT);
  std::int32_t buffer = plan_.playBuffer;
  playStart_ = pf::Clock::Now();
  if (ResultCode r = wave_.PlayStart(plan_.promptPath, out, buffer); r != 0) {
    Fail("PlayStart", r);
    return;
  }
  playing_ = true;
  if (plan_.record) StartRecording();
  observer_.Connected(*this);
}

void SimulatedCall::StartRecording() {
  const std::int32_t in = tapi_.lineGetID(DEVICECLASS::WAVEIN);
  WaveFormat format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = 8000;
  format.nAvgBytesPerSec = 16000;
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  recordPath_ = plan_.recordFolder + "/caller-" + std::to_string(line_) + ".wav";
  recordStart_ = pf::Clock::Now();
  if (ResultCode r = wave_.RecordStart(in, text::FromAnsi(recordPath_), format, plan_.recordBuffer); r != 0) {
    Fail("RecordStart", r);
    return;
  }
  recording_ = true;
}

void SimulatedCall::RecordingDone() {
  if (!recording_) return;
  recording_ = false;
  // Everything captured from the start to the stop is in the file, and
  // every block of it went through the analysis copy except what the stop
  // itself wrote: the stop raises no block events, and the device may then
  // hold a block that filled just before it as well as the partial one.
  const auto expected = static_cast<std::int64_t>((recordStop_ - recordStart_).count() * kHeardBytesPerSecond / 1'000'000);
  const std::int64_t data = RecordedDataBytes(recordPath_);
  const std::int64_t tolerance = kHeardBytesPerSecond / 20;  // 50 ms
  recordingComplete_ = data >= 0 && data >= expected - tolerance && data <= expected + tolerance &&
                       static_cast<std::int64_t>(analysedBytes_) >= data - 2 * static_cast<std::int64_t>(plan_.recordBuffer);
  std::remove(recordPath_.c_str());
  MaybeFinished();
}

void SimulatedCall::PromptDone() {
  if (promptDone_) return;
  SampleLag(pf::Clock::Now());
  promptDone_ = true;
  // What the far end heard may differ from the prompt by the rounding of
  // a rate conversion, no more.
  const auto heard = static_cast<double>(pf::sim::FarEndReceivedBytes(line_));
  promptComplete_ = heard >= static_cast<double>(plan_.promptHeardBytes) * kCompleteShare;
  observer_.PromptPlayed(*this);
  if (recording_) {
    recordStop_ = pf::Clock::Now();
    if (ResultCode r = wave_.RecordStop(); r != 0) Fail("RecordStop", r);
  }
  if (ResultCode r = tapi_.LineDrop(); r < 0) Fail("LineDrop", r);
}

void SimulatedCall::MaybeFinished() {
  if (finished_ || !idle_ || recording_) return;
  finished_ = true;
  observer_.Finished(*this);
}

}  // namespace corvane::bench
