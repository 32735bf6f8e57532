// Cost of the analysis conversion per block, three ways on the same data:
//   Stream:  size, prepare, convert, unprepare on an open stream, as the
//            wave control converts each recorded block;
//   Direct:  libsoxr called directly, after a bare stereo-to-mono mix, with
//            the same quality and sample types as the stream uses;
//   Bare:    for 8 kHz sources, a bare decode loop into 16-bit samples.
// The counter "realtime" is seconds of audio converted per second of
// processing on one core.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "corvane/platform/acm.h"

namespace {

using namespace corvane::platform;

// The audio in oneSecond is already encoded as format says. BlockFeed and the registered
// benchmarks hold references to a Source, so it must outlive them.
struct Source {
  const char* name;
  WAVEFORMATEX format;
  std::vector<std::uint8_t> oneSecond;
};

// Derives the two dependent fields: 2 channels of 16 bits at 44100 Hz give a block of 4 bytes and
// 176400 bytes per second.
WAVEFORMATEX Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// One second of speech-band content: two tones and a little noise.
std::vector<std::int16_t> Signal(std::uint32_t rate, int channels) {
  std::vector<std::int16_t> out;
  // A fixed seed gives every run the same noise, so timings compare like with like.
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < rate; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / rate;
    // The top 12 bits of seed, 0 to 4095, become noise from -2048 to 2047. With the tones the sum
    // stays within 14048 either way, so it fits 16 bits without clipping.
    const double v = 8000 * std::sin(2 * std::numbers::pi * 440 * t) + 4000 * std::sin(2 * std::numbers::pi * 1870 * t) +
                     static_cast<double>(static_cast<std::int32_t>(seed >> 20) - 2048);
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int16_t>(std::lrint(c ? v * 0.8 : v)));
  }
  return out;
}

// Adding the bias guarantees a set bit at 0x80 or above, and the clip to 32635 keeps the sum at
// 32767 or less, so the search finds the segment. For 1000 the magnitude is 1132, the segment 3
// and the mantissa 1: 0x31, stored inverted as 0xCE. BareDecode's table turns that back into 988.
std::uint8_t MuLawOf(std::int16_t v) {
  // G.711 mu-law encoding, for building the test data.
  const int bias = 0x84;
  int sign = v < 0 ? 0x7F : 0xFF;
  int mag = std::min<int>(std::abs(static_cast<int>(v)), 32635) + bias;
  int exp = 7;
  for (int mask = 0x4000; (mag & mask) == 0 && exp > 0; mask >>= 1) --exp;
  return static_cast<std::uint8_t>(((exp << 4) | ((mag >> (exp + 3)) & 0x0F)) ^ sign);
}

Source MakeSource(const char* name, std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Source s{name, Format(tag, channels, rate, bits), {}};
  const auto samples = Signal(rate, channels);
  if (tag == WAVE_FORMAT_MULAW) {
    for (std::int16_t v : samples) s.oneSecond.push_back(MuLawOf(v));
  } else if (bits == 8) {
    // 8-bit PCM is unsigned with silence at 128, so the signed high byte is shifted up into 0 to
    // 255.
    for (std::int16_t v : samples) s.oneSecond.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
  } else {
    s.oneSecond.resize(samples.size() * 2);
    std::memcpy(s.oneSecond.data(), samples.data(), s.oneSecond.size());
  }
  return s;
}

const WAVEFORMATEX kAnalysis = Format(WAVE_FORMAT_PCM, 1, 8000, 16);

// Hands out consecutive blocks of the one-second source, wrapping around.
class BlockFeed {
 public:
  BlockFeed(const Source& s, std::size_t blockBytes) : s_(s), block_(blockBytes) {}
  const std::uint8_t* Next() {
    // A tail shorter than a block is skipped: 176400 bytes give 22 blocks of 8000, then reading
    // restarts at 0. The block must not be larger than the whole second.
    if (at_ + block_.size() > s_.oneSecond.size()) at_ = 0;
    std::memcpy(block_.data(), s_.oneSecond.data() + at_, block_.size());
    at_ += block_.size();
    return block_.data();
  }
  std::uint8_t* data() { return block_.data(); }

 private:
  const Source& s_;
  std::vector<std::uint8_t> block_;
  std::size_t at_ = 0;
};

// Call it after the timed loop, when the iteration count is final. 1000 blocks of 100 ms are 100
// seconds of audio; converted in half a second, they show as 200.
void SetCounters(benchmark::State& state, const Source& s, std::size_t blockBytes) {
  const double secondsPerBlock = static_cast<double>(blockBytes) / s.format.nAvgBytesPerSec;
  state.counters["realtime"] =
      benchmark::Counter(secondsPerBlock * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The stream is opened once, outside the timing; the loop measures only the calls repeated for
// each block, plus the feed's copy.
void Stream(benchmark::State& state, const Source& s, std::size_t blockBytes) {
  HACMSTREAM h = 0;
  if (acmStreamOpen(&h, 0, &s.format, &kAnalysis, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
    state.SkipWithError("stream did not open");
    return;
  }
  BlockFeed feed(s, blockBytes);
  // Must hold whatever acmStreamSize reports, since that becomes cbDstLength. The largest growth
  // here is from 8-bit to 16-bit samples, twice the input.
  std::vector<std::uint8_t> dst(blockBytes * 4 + 64);
  for (auto _ : state) {
    const std::uint8_t* src = feed.Next();
    std::uint32_t size = 0;
    acmStreamSize(h, static_cast<std::uint32_t>(blockBytes), &size, ACM_STREAMSIZEF_SOURCE);
    ACMSTREAMHEADER hdr{};
    hdr.cbStruct = sizeof hdr;
    hdr.pbSrc = const_cast<std::uint8_t*>(src);
    hdr.cbSrcLength = static_cast<std::uint32_t>(blockBytes);
    hdr.pbDst = dst.data();
    hdr.cbDstLength = size;
    acmStreamPrepareHeader(h, &hdr, 0);
    acmStreamConvert(h, &hdr, ACM_STREAMCONVERTF_BLOCKALIGN);
    acmStreamUnprepareHeader(h, &hdr, 0);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  acmStreamClose(h, 0);
  SetCounters(state, s, blockBytes);
}

// Reads 4-byte frames, so it suits 16-bit stereo sources only; Register gives it just those.
void DirectSoxr(benchmark::State& state, const Source& s, std::size_t blockBytes) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // The same settings the stream's rate converter uses.
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = 8;
  runtime.log2_large_dft_size = 10;
  soxr_error_t error = nullptr;
  // One channel, because the loop mixes to mono before resampling. The resampler lives across
  // iterations and carries its filter state from block to block.
  soxr_t r = soxr_create(s.format.nSamplesPerSec, 8000, 1, &error, &io, &quality, &runtime);
  if (error) {
    state.SkipWithError("soxr_create failed");
    return;
  }
  BlockFeed feed(s, blockBytes);
  const std::size_t frames = blockBytes / s.format.nBlockAlign;
  // Both tables hold one block's frames; the output needs no more, as the rate only goes down to
  // 8000.
  std::vector<std::int16_t> mono(frames), out(frames);
  for (auto _ : state) {
    const std::uint8_t* src = feed.Next();
    for (std::size_t i = 0; i < frames; ++i) {
      std::int16_t l, rr;
      std::memcpy(&l, src + 4 * i, 2);
      std::memcpy(&rr, src + 4 * i + 2, 2);
      // The sum is formed as int, so two loud samples cannot overflow: 30000 and 20000 give 25000.
      mono[i] = static_cast<std::int16_t>((l + rr) >> 1);
    }
    std::size_t used = 0, made = 0;
    soxr_process(r, mono.data(), frames, &used, out.data(), out.size(), &made);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  soxr_delete(r);
  SetCounters(state, s, blockBytes);
}

void BareDecode(benchmark::State& state, const Source& s, std::size_t blockBytes) {
  // The decode step alone: a table for mu-law, a shift for 8-bit PCM.
  std::int16_t table[256];
  // Mu-law bytes are stored inverted, so each index is flipped first. Byte 0xFF gives t = 132 and
  // sample 0; byte 0x00 gives t = 32256 and sample -32124.
  for (int i = 0; i < 256; ++i) {
    const int u = ~i & 0xFF;
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    table[i] = static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
  }
  const bool muLaw = s.format.wFormatTag == WAVE_FORMAT_MULAW;
  BlockFeed feed(s, blockBytes);
  // One output sample per input byte, as both 8 kHz sources are 8-bit mono.
  std::vector<std::int16_t> out(blockBytes);
  for (auto _ : state) {
    const std::uint8_t* src = feed.Next();
    std::int16_t* o = out.data();
    if (muLaw) {
      for (std::size_t i = 0; i < blockBytes; ++i) o[i] = table[src[i]];
    } else {
      // Maps 0 to -32768, 128 to 0 and 255 to 32512.
      for (std::size_t i = 0; i < blockBytes; ++i) o[i] = static_cast<std::int16_t>((src[i] - 128) * 256);
    }
    // Keeps the compiler from dropping the decode loop, whose results nothing else reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, s, blockBytes);
}

// Built on the first call and kept until the program exits, which keeps the references captured in
// Register valid while the benchmarks run.
const std::vector<Source>& Sources() {
  static const std::vector<Source> sources = {
      MakeSource("44k1_16bit_stereo", WAVE_FORMAT_PCM, 2, 44100, 16),
      MakeSource("48k_16bit_stereo", WAVE_FORMAT_PCM, 2, 48000, 16),
      MakeSource("8k_8bit_mono", WAVE_FORMAT_PCM, 1, 8000, 8),
      MakeSource("8k_mulaw", WAVE_FORMAT_MULAW, 1, 8000, 8),
  };
  return sources;
}

int Register() {
  for (const Source& s : Sources()) {
    // A fixed byte count and a fixed duration: 100 ms is 17640 bytes at 44.1 kHz stereo but 800
    // for the 8 kHz sources.
    const std::size_t blocks[] = {8000, s.format.nAvgBytesPerSec / 10};
    const char* blockNames[] = {"8000B", "100ms"};
    for (int b = 0; b < 2; ++b) {
      const std::size_t bytes = blocks[b];
      const std::string suffix = std::string("/") + s.name + "/" + blockNames[b];
      // The lambda runs long after this loop has ended, so it copies bytes and refers only to the
      // static source.
      benchmark::RegisterBenchmark(("Stream" + suffix).c_str(),
                                   [&s, bytes](benchmark::State& st) { Stream(st, s, bytes); });
      // Sources already at 8000 Hz need no resampling, so their comparison is the plain decode
      // loop.
      if (s.format.nSamplesPerSec != 8000) {
        benchmark::RegisterBenchmark(("Direct" + suffix).c_str(),
                                     [&s, bytes](benchmark::State& st) { DirectSoxr(st, s, bytes); });
      } else {
        benchmark::RegisterBenchmark(("Bare" + suffix).c_str(),
                                     [&s, bytes](benchmark::State& st) { BareDecode(st, s, bytes); });
      }
    }
  }
  return 0;
}

// Its initialiser registers the benchmarks before main starts, and main runs only what is
// registered by then.
const int g_registered = Register();

}  // namespace

BENCHMARK_MAIN();
