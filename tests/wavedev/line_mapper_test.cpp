/*
 * Plays and records on the default and line devices, with and without the wave mapper, and
 * measures what comes out at the other end. The test signals are mostly sine tones, built as
 * 16-bit PCM or encoded to µ-law. Where the path is lossless the bytes are compared directly;
 * after a conversion the tone's amplitude is measured instead, since changes of rate or width
 * alter single samples. Far-end audio flows only while a LineCall is connected, so tests connect
 * before they play or record what must be heard. Handles opened through the fixture are closed in
 * its teardown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "corvane/platform/acm.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "support/line_call.h"
#include "tests/wavedev/wave_fixture.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

using namespace platform;

constexpr std::uint32_t H = sizeof(WAVEHDR);
constexpr std::uint32_t kLineOut = 1;  // line 0's devices
constexpr std::uint32_t kLineIn = 1;

// Amplitude (fraction of full scale) of the `hz` component of every
// `stride`-th 16-bit sample from `first`, over `count` samples.
double ToneAmplitude(const std::vector<std::uint8_t>& bytes, std::size_t stride, std::size_t first,
                     std::size_t count, double hz, double rate) {
  // Correlates the window with a cosine and a sine and takes the length of the pair, so the tone's
  // phase does not matter. A sine of amplitude A gives A * count / 2, hence the factor 2 / count.
  // The result is exact for whole cycles: 8000 samples of 1000 Hz at 8 kHz hold 1000 of them. The
  // window must lie inside the bytes.
  double re = 0, im = 0;
  for (std::size_t n = 0; n < count; ++n) {
    // Stride counts samples, not bytes: 2 picks the left channel of stereo, and first and count
    // are then frames.
    std::size_t i = (first + n) * stride;
    double v = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)) / 32768.0;
    double w = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
    re += v * std::cos(w);
    im += v * std::sin(w);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(count);
}

double Rms(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t count) {
  // Takes consecutive samples, so it suits mono. A pure sine of amplitude A gives A / sqrt(2), and
  // added noise raises it.
  double sum = 0;
  for (std::size_t i = first; i < first + count; ++i) {
    double v = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)) / 32768.0;
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(count));
}

std::vector<std::uint8_t> Tone16(double hz, double amplitude, std::uint32_t rate, std::uint16_t channels,
                                 double seconds) {
  std::vector<std::uint8_t> out;
  // Fractions of a frame are dropped; 8000 Hz for 0.01 s makes 80 frames, or 160 bytes in mono.
  const auto frames = static_cast<std::size_t>(rate * seconds);
  for (std::size_t n = 0; n < frames; ++n) {
    auto v = static_cast<std::int16_t>(
        std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate)));
    for (std::uint16_t c = 0; c < channels; ++c) {
      out.push_back(static_cast<std::uint8_t>(v & 0xFF));
      out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
  }
  return out;
}

WAVEFORMATEX MuLaw8k() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_MULAW;
  f.nChannels = 1;
  f.nSamplesPerSec = 8000;
  f.nAvgBytesPerSec = 8000;
  f.nBlockAlign = 1;
  f.wBitsPerSample = 8;
  return f;
}

// µ-law bytes of a PCM block, made by a conversion stream.
std::vector<std::uint8_t> EncodeMuLaw(std::vector<std::uint8_t> pcm) {
  WAVEFORMATEX src = PcmFormat(8000, 16, 1), dst = MuLaw8k();
  HACMSTREAM s = 0;
  EXPECT_EQ(acmStreamOpen(&s, 0, &src, &dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), 0u);
  // Two PCM bytes become one µ-law byte; sized in full here because the header keeps a pointer
  // into it.
  std::vector<std::uint8_t> out(pcm.size() / 2);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof(h);
  h.pbSrc = pcm.data();
  h.cbSrcLength = static_cast<std::uint32_t>(pcm.size());
  h.pbDst = out.data();
  h.cbDstLength = static_cast<std::uint32_t>(out.size());
  EXPECT_EQ(acmStreamPrepareHeader(s, &h, 0), 0u);
  EXPECT_EQ(acmStreamConvert(s, &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
  EXPECT_EQ(h.cbDstLengthUsed, out.size());
  acmStreamUnprepareHeader(s, &h, 0);
  acmStreamClose(s, 0);
  return out;
}

// Fixture that remembers the handles it opens, so a test may leave early on a failed assertion and
// they are still closed.
class LineMapperTest : public WaveTest {
 protected:
  void TearDown() override {
    for (HWAVEOUT h : outs_) {
      // Reset first, since a device with buffers still queued refuses to close with
      // WAVERR_STILLPLAYING.
      waveOutReset(h);
      EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    }
    for (HWAVEIN h : ins_) {
      waveInReset(h);
      EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    }
    WaveTest::TearDown();
  }
  HWAVEOUT OpenOut(std::uint32_t id, const WAVEFORMATEX& f, std::uint32_t flags) {
    HWAVEOUT h = 0;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a failed
    // open yields 0 and is not kept for closing.
    EXPECT_EQ(waveOutOpen(&h, id, &f, 0, 0, flags), MMSYSERR_NOERROR);
    if (h) outs_.push_back(h);
    return h;
  }
  HWAVEIN OpenIn(std::uint32_t id, const WAVEFORMATEX& f, std::uint32_t flags) {
    HWAVEIN h = 0;
    EXPECT_EQ(waveInOpen(&h, id, &f, callback(), 0, CALLBACK_WINDOW | flags), MMSYSERR_NOERROR);
    if (h) ins_.push_back(h);
    return h;
  }
  // Plays `bytes` in buffers of `chunk` bytes and lets them all finish.
  void Play(HWAVEOUT h, const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
    for (std::size_t off = 0; off < bytes.size(); off += chunk) {
      // The last piece may be shorter than chunk. All pieces are queued before the clock moves, so
      // they play without a gap.
      Buffer& b = NewBuffer(std::min(chunk, bytes.size() - off));
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(off), b.bytes.size(), b.bytes.begin());
      ASSERT_EQ(waveOutPrepareHeader(h, &b.header, H), MMSYSERR_NOERROR);
      ASSERT_EQ(waveOutWrite(h, &b.header, H), MMSYSERR_NOERROR);
    }
    // The slowest format played here uses 8000 bytes a second, so the quotient covers the whole
    // seconds and the extra 2 s the remainder: 1600 bytes get 2 s, 176400 get 24.
    RunFor(std::chrono::seconds(2 + bytes.size() / 8000));
  }
  Buffer& Record(HWAVEIN h, std::size_t bytes, Duration span) {
    // Span must be at least as long as the buffer lasts, or the caller sees it part filled. The
    // handle stays open and can record again.
    Buffer& b = NewBuffer(bytes);
    EXPECT_EQ(waveInPrepareHeader(h, &b.header, H), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(h, &b.header, H), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(h), MMSYSERR_NOERROR);
    RunFor(span);
    EXPECT_EQ(waveInStop(h), MMSYSERR_NOERROR);
    return b;
  }
  std::vector<HWAVEOUT> outs_;
  std::vector<HWAVEIN> ins_;
};

TEST_F(LineMapperTest, WhatTheHostPlaysReachesTheFarEndOnlyWhileTheCallIsConnected) {
  HWAVEOUT h = OpenOut(kLineOut, sim::LineAudioFormat(), CALLBACK_NULL);
  const auto tone = Tone16(440, 0.3, 8000, 1, 0.1);
  Play(h, tone, 800);
  EXPECT_TRUE(sim::FarEndReceivedAudio(0).empty());
  EXPECT_EQ(sim::FarEndReceivedBytes(0), 0u);
  LineCall call;
  call.Connect();
  Play(h, tone, 800);
  EXPECT_EQ(sim::FarEndReceivedAudio(0), tone);
  EXPECT_EQ(sim::FarEndReceivedBytes(0), tone.size());
  call.Disconnect();
  // What was heard during the call is kept after it, and this playing adds nothing.
  Play(h, tone, 800);
  EXPECT_EQ(sim::FarEndReceivedAudio(0).size(), tone.size());
  EXPECT_EQ(sim::FarEndReceivedBytes(0), tone.size());
}

TEST_F(LineMapperTest, AFarEndThatKeepsLittleCountsEverythingItHeard) {
  auto config = sim::SimTelephonyConfig::WithLines(1);
  // The tone is 32000 bytes, so 11999 are counted but not kept.
  config.lines[0].farEndKeepsBytes = 20001;  // past one chunk, mid-sample
  sim::ConfigureSimTelephony(config);
  HWAVEOUT h = OpenOut(kLineOut, sim::LineAudioFormat(), CALLBACK_NULL);
  const auto tone = Tone16(440, 0.3, 8000, 1, 2.0);
  LineCall call;
  call.Connect();
  Play(h, tone, 1600);
  EXPECT_EQ(sim::FarEndReceivedBytes(0), tone.size());
  EXPECT_EQ(sim::FarEndReceivedAudio(0), std::vector<std::uint8_t>(tone.begin(), tone.begin() + 20001));
  // Clearing empties both the store and the count, and the limit starts afresh.
  sim::ClearFarEndReceivedAudio(0);
  EXPECT_EQ(sim::FarEndReceivedBytes(0), 0u);
  Play(h, tone, 1600);
  EXPECT_EQ(sim::FarEndReceivedBytes(0), tone.size());
  EXPECT_EQ(sim::FarEndReceivedAudio(0).size(), 20001u);
}

TEST_F(LineMapperTest, TheFarEndIsHeardOnTheLineInputOnlyWhileConnectedFromTheStartOfItsPrompt) {
  const std::string path = TempPath("far_end_prompt.wav");
  const auto prompt = Tone16(500, 0.4, 8000, 1, 0.01);  // 80 samples
  WriteWavFile(path, sim::LineAudioFormat(), prompt);
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::WavFile(path, false));
  HWAVEIN h = OpenIn(kLineIn, sim::LineAudioFormat(), 0);
  Buffer& before = Record(h, 320, 50ms);
  EXPECT_EQ(before.bytes, std::vector<std::uint8_t>(320, 0));
  LineCall lineCall;
  // The second round shows that the prompt restarts with a new connection instead of going on
  // where it stopped.
  for (int call = 0; call < 2; ++call) {
    lineCall.Connect();
    // No time is run between connecting and recording, so the first byte of the prompt is the
    // first recorded. It fills 160 of 320 bytes and silence the rest.
    Buffer& b = Record(h, 320, 50ms);
    ASSERT_EQ(b.header.dwBytesRecorded, 320u);
    EXPECT_TRUE(std::equal(prompt.begin(), prompt.end(), b.bytes.begin())) << call;
    EXPECT_TRUE(std::all_of(b.bytes.begin() + 160, b.bytes.end(), [](std::uint8_t v) { return v == 0; }));
    lineCall.Disconnect();
  }
}

// The far end speaks on the clock from the call's connection: what it says
// while nobody records is gone, as on a real line. Its prompt counts its own
// samples, so the first sample recorded tells where the recording joined.
TEST_F(LineMapperTest, TheFarEndSpeaksFromTheConnectionWhetherAnyoneRecordsOrNot) {
  std::vector<std::uint8_t> counting;
  for (std::uint16_t n = 0; n < 8000; ++n) {
    counting.push_back(static_cast<std::uint8_t>(n & 0xFF));
    counting.push_back(static_cast<std::uint8_t>(n >> 8));
  }
  const std::string path = TempPath("far_end_counts.wav");
  WriteWavFile(path, sim::LineAudioFormat(), counting);
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::WavFile(path, false));
  LineCall lineCall;
  lineCall.Connect();
  RunFor(300ms);  // nobody records: 2400 samples go by unheard
  HWAVEIN h = OpenIn(kLineIn, sim::LineAudioFormat(), 0);
  Buffer& b = Record(h, 1600, 100ms);
  ASSERT_EQ(b.header.dwBytesRecorded, 1600u);
  // 300 ms at 8 samples a millisecond is 2400 samples, or 4800 bytes.
  const auto from = counting.begin() + 4800;
  EXPECT_TRUE(std::equal(from, from + 1600, b.bytes.begin()))
      << "the recording starts at sample " << (b.bytes[0] | (b.bytes[1] << 8)) << ", not 2400";
}

TEST_F(LineMapperTest, ALineDeviceTakesOtherFormatsOnlyThroughTheMapper) {
  const WAVEFORMATEX cd = PcmFormat(44100, 16, 2);
  const WAVEFORMATEX mulaw = MuLaw8k();
  EXPECT_EQ(waveOutOpen(nullptr, kLineOut, &cd, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, kLineOut, &mulaw, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, kLineOut, &cd, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutOpen(nullptr, kLineOut, &mulaw, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInOpen(nullptr, kLineIn, &cd, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
  EXPECT_EQ(waveInOpen(nullptr, kLineIn, &cd, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), MMSYSERR_NOERROR);
  // The mapper id implies conversion, so the flag is not needed.
  EXPECT_EQ(waveInOpen(nullptr, WAVE_MAPPER, &cd, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  // A format no conversion stream reads.
  WAVEFORMATEX mp3 = mulaw;
  mp3.wFormatTag = 0x0055;
  EXPECT_EQ(waveOutOpen(nullptr, kLineOut, &mp3, 0, 0, WAVE_FORMAT_QUERY | WAVE_MAPPED), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &mp3, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
}

TEST_F(LineMapperTest, TheMapperPlaysAMuLawPromptOnTheLine) {
  LineCall call;
  call.Connect();
  const auto pcm = Tone16(1000, 0.5, 8000, 1, 1.0);
  const auto mulaw = EncodeMuLaw(pcm);
  HWAVEOUT h = OpenOut(kLineOut, MuLaw8k(), WAVE_MAPPED);
  Play(h, mulaw, 800);
  const auto heard = sim::FarEndReceivedAudio(0);
  ASSERT_EQ(heard.size(), pcm.size());  // 8 kHz to 8 kHz: sample for sample, no delay
  EXPECT_NEAR(ToneAmplitude(heard, 1, 0, 8000, 1000, 8000), 0.5, 0.005);
  // G.711 keeps each sample within a few percent of its value.
  for (std::size_t i = 0; i < 8000; i += 37) {
    // Steps of 37 do not line up with the 8 samples of a cycle, so the checks reach all its
    // phases.
    const int a = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    const int b = static_cast<std::int16_t>(heard[2 * i] | (heard[2 * i + 1] << 8));
    // The allowance grows with the sample, as µ-law steps do: 1008 at 16000, and 8 at zero.
    EXPECT_LE(std::abs(a - b), std::abs(a) / 16 + 8) << i;
  }
}

TEST_F(LineMapperTest, TheMapperPlaysA44kStereoFileOnTheLineAsAClean8kTone) {
  LineCall call;
  call.Connect();
  const auto cd = Tone16(1000, 0.5, 44100, 2, 1.0);
  HWAVEOUT h = OpenOut(kLineOut, PcmFormat(44100, 16, 2), WAVE_MAPPED);
  Play(h, cd, 44100);  // quarter-second buffers
  const auto heard = sim::FarEndReceivedAudio(0);
  // All of it arrives: what the rate converter held back when the queue
  // ran dry is played out then (within a sample or two of rounding).
  const std::size_t samples = heard.size() / 2;
  // 44100 frames at 44.1 kHz come to 8000 samples at 8 kHz.
  EXPECT_GE(samples, 7995u);
  EXPECT_LE(samples, 8005u);
  // Away from the start, the tone is the whole signal.
  const double amplitude = ToneAmplitude(heard, 1, 2000, 4000, 1000, 8000);
  EXPECT_NEAR(amplitude, 0.5, 0.005);
  // At 0.5 the RMS should be 0.3536. A stray tone of amplitude 0.06 would lift it to about 0.356,
  // past the tolerance.
  EXPECT_NEAR(Rms(heard, 2000, 4000), amplitude / std::sqrt(2.0), 0.002);
}

TEST_F(LineMapperTest, TheMapperRecordsALineIn44kStereo) {
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::Tone(1000, 0.5));
  LineCall call;
  call.Connect();
  HWAVEIN h = OpenIn(kLineIn, PcmFormat(44100, 16, 2), WAVE_MAPPED);
  Buffer& a = NewBuffer(176400);  // one second
  Buffer& b = NewBuffer(176400);
  for (Buffer* x : {&a, &b}) {
    ASSERT_EQ(waveInPrepareHeader(h, &x->header, H), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(h, &x->header, H), MMSYSERR_NOERROR);
  }
  const std::int64_t startMs = Clock::Now().count() / 1000;
  ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);
  RunFor(2s);
  auto data = Received(MM_WIM_DATA);
  ASSERT_EQ(data.size(), 2u);
  // The first buffer holds 44100 frames of 4 bytes, so it is due exactly one second after the
  // start, even though the audio passes through a converter.
  EXPECT_EQ(data[0].atMs, startMs + 1000);
  EXPECT_EQ(b.header.dwBytesRecorded, 176400u);
  // Both channels carry the tone; the second buffer follows the first
  // without a gap, so a window across the boundary still sees one tone.
  EXPECT_NEAR(ToneAmplitude(a.bytes, 2, 4410, 39690, 1000, 44100), 0.5, 0.01);
  EXPECT_NEAR(ToneAmplitude(b.bytes, 2, 0, 44100, 1000, 44100), 0.5, 0.01);
  // The last 50 ms of one buffer and the first 50 of the next, 2205 frames each. A phase jump at
  // the seam would make the halves partly cancel and lower the amplitude.
  std::vector<std::uint8_t> joined(a.bytes.end() - 8820, a.bytes.end());
  joined.insert(joined.end(), b.bytes.begin(), b.bytes.begin() + 8820);
  EXPECT_NEAR(ToneAmplitude(joined, 2, 0, 4410, 1000, 44100), 0.5, 0.01);
  for (std::size_t i = 0; i < 1000; ++i) EXPECT_EQ(b.bytes[4 * i], b.bytes[4 * i + 2]);
}

TEST_F(LineMapperTest, ALineIsRecordedInAnyPcmFormatThroughTheMapper) {
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::Tone(1000, 0.5));
  LineCall call;
  call.Connect();
  struct Case {
    std::uint32_t rate;
    std::uint16_t bits, channels;
  };
  for (const Case& c : {Case{8000, 8, 1}, Case{11025, 16, 1}, Case{22050, 8, 2}, Case{16000, 24, 1},
                        Case{48000, 16, 2}, Case{96000, 32, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << "/" << c.bits << "/" << c.channels);
    const WAVEFORMATEX f = PcmFormat(c.rate, c.bits, c.channels);
    HWAVEIN h = OpenIn(kLineIn, f, WAVE_MAPPED);
    // Dividing first keeps whole frames: 11025 / 2 is 5512, times 2 bytes gives 11024, where
    // multiplying first would give 11025 and split a frame.
    const std::uint32_t half = c.rate / 2 * f.nBlockAlign;  // half a second
    Buffer& b = Record(h, half, 600ms);
    ASSERT_EQ(b.header.dwBytesRecorded, half);
    // The top byte of each first-channel sample, as a signed value, still
    // carries the tone (8-bit samples are offset by 128).
    std::vector<std::uint8_t> top16;
    const std::size_t bytesPerSample = c.bits / 8;
    for (std::size_t i = 0; i < b.bytes.size(); i += f.nBlockAlign) {
      // Samples are little-endian, so the top byte comes last: offset 2 of a 24-bit sample.
      std::uint8_t hi = b.bytes[i + bytesPerSample - 1];
      if (c.bits == 8) hi = static_cast<std::uint8_t>(hi ^ 0x80);
      // A zero low byte makes a 16-bit sample ToneAmplitude can read. Dropping the lower bits
      // costs up to 1/128 of full scale, hence the wider 0.02 tolerance.
      top16.push_back(0);
      top16.push_back(hi);
    }
    const std::size_t frames = top16.size() / 2;
    EXPECT_NEAR(ToneAmplitude(top16, 1, frames / 5, frames / 2, 1000, c.rate), 0.5, 0.02);
  }
}

TEST_F(LineMapperTest, AFarEndPromptInMuLawIsHeardDecoded) {
  const std::string path = TempPath("far_end_mulaw.wav");
  const auto pcm = Tone16(1000, 0.5, 8000, 1, 0.25);
  WriteWavFile(path, MuLaw8k(), EncodeMuLaw(pcm));
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::WavFile(path, true));
  LineCall call;
  call.Connect();
  // Opened in the line's own format without WAVE_MAPPED, so the decoding is the far-end source's
  // work and not the mapper's.
  HWAVEIN h = OpenIn(kLineIn, sim::LineAudioFormat(), 0);
  Buffer& b = Record(h, 4000, 300ms);
  ASSERT_EQ(b.header.dwBytesRecorded, 4000u);
  EXPECT_NEAR(ToneAmplitude(b.bytes, 1, 0, 2000, 1000, 8000), 0.5, 0.005);
}

TEST_F(LineMapperTest, TheMapperIdPlaysAMuLawPromptOnTheDefaultOutputIn16Bits) {
  sim::SimAudioConfig config;
  config.captureDefaultOutput = true;
  sim::ConfigureSimAudio(config);
  const auto pcm = Tone16(1000, 0.5, 8000, 1, 0.5);
  HWAVEOUT h = OpenOut(WAVE_MAPPER, MuLaw8k(), 0);
  Play(h, EncodeMuLaw(pcm), 4000);
  auto captures = sim::DefaultOutputCaptures();
  ASSERT_EQ(captures.size(), 1u);
  EXPECT_EQ(captures[0].format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(captures[0].format.wBitsPerSample, 16);
  ASSERT_EQ(captures[0].bytes.size(), pcm.size());
  EXPECT_NEAR(ToneAmplitude(captures[0].bytes, 1, 0, 4000, 1000, 8000), 0.5, 0.005);
  // The position counts the client's bytes.
  MMTIME t{};
  t.wType = TIME_BYTES;
  ASSERT_EQ(waveOutGetPosition(h, &t, sizeof(t)), MMSYSERR_NOERROR);
  // 4000 and not the 8000 the device rendered. Read while the handle is open and before the
  // teardown's reset, which would return it to zero.
  EXPECT_EQ(t.u.cb, 4000u);
}

}  // namespace
}  // namespace corvane::testing
