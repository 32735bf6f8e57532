// Cost of one recorded block of 44.1 kHz 16-bit stereo, three ways:
//   Recording:      the wave control recording the default input into a
//                   file, with the meter and an InBuffer handler: per block
//                   the device's delivery, the analysis conversion, the
//                   meter, InBuffer, the write and the header update;
//   Device:         the device's delivery alone: the same device with a
//                   window procedure that only hands each buffer back;
//   Direct:         the unavoidable parts called directly: the same
//                   conversion through libsoxr (after a bare stereo mix)
//                   and fwrite of the block;
//   DirectSized:    Direct, and after each block the header's sizes
//                   rewritten and the stream flushed, as the control does
//                   so that a file survives a crash: the cost of that.
// The control's own work is Recording - Device; ratios.py sets it against
// Direct. Files are restarted every kBlocksPerFile blocks (outside the
// timing) so they stay small.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "corvane/cwave.h"
#include "corvane/platform/clock.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/mmio.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/wave_device.h"
#include "corvane/platform/window.h"
#include "corvane/text.h"

namespace {

using namespace corvane;
using namespace corvane::platform;

constexpr int kRate = 44100;
constexpr int kBlocksPerFile = 400;

WAVEFORMATEX StereoFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = kRate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = kRate * 4;
  return f;
}

// One second of speech-band content: two tones and a little noise.
std::vector<std::uint8_t> OneSecond() {
  std::vector<std::int16_t> out;
  std::uint32_t seed = 12345;
  for (int i = 0; i < kRate; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kRate;
    const double v = 8000 * std::sin(2 * std::numbers::pi * 440 * t) +
                     4000 * std::sin(2 * std::numbers::pi * 1870 * t) +
                     static_cast<double>(static_cast<std::int32_t>(seed >> 20) - 2048);
    out.push_back(static_cast<std::int16_t>(std::lrint(v)));
    out.push_back(static_cast<std::int16_t>(std::lrint(v * 0.8)));
  }
  std::vector<std::uint8_t> bytes(out.size() * 2);
  std::memcpy(bytes.data(), out.data(), bytes.size());
  return bytes;
}

std::filesystem::path Folder() {
  static const std::filesystem::path dir = [] {
    char name[] = "/tmp/corvane_bench_recordingXXXXXX";
    const char* made = ::mkdtemp(name);
    return std::filesystem::path(made ? made : "/tmp");
  }();
  return dir;
}

// The source as a WAV file for the default input, through the platform's
// own file calls.
std::string SourceFile() {
  static const std::string path = [] {
    const std::string p = (Folder() / "source.wav").string();
    const std::vector<std::uint8_t> audio = OneSecond();
    MMIOINFO info{};
    const HMMIO h = mmioOpenA(p.c_str(), &info, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
    MMCKINFO riff{}, chunk{};
    riff.fccType = mmioStringToFOURCCA("WAVE", 0);
    mmioCreateChunk(h, &riff, MMIO_CREATERIFF);
    chunk.ckid = mmioStringToFOURCCA("fmt", 0);
    mmioCreateChunk(h, &chunk, 0);
    const WAVEFORMATEX f = StereoFormat();
    mmioWrite(h, reinterpret_cast<const char*>(&f), 16);
    mmioAscend(h, &chunk, 0);
    chunk = MMCKINFO{};
    chunk.ckid = mmioStringToFOURCCA("data", 0);
    mmioCreateChunk(h, &chunk, 0);
    mmioWrite(h, reinterpret_cast<const char*>(audio.data()), static_cast<std::int32_t>(audio.size()));
    mmioAscend(h, &chunk, 0);
    mmioAscend(h, &riff, 0);
    mmioClose(h, 0);
    return p;
  }();
  return path;
}

void UseSourceOnDefaultInput() {
  Clock::UseVirtualTime();
  sim::SimAudioConfig config;
  config.defaultInput = sim::SimAudioSource::WavFile(SourceFile(), true);
  sim::ConfigureSimAudio(config);
}

void SetCounters(benchmark::State& state, std::size_t blockBytes) {
  state.counters["realtime"] = benchmark::Counter(
      static_cast<double>(blockBytes) / (kRate * 4) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void Recording(benchmark::State& state, std::size_t blockBytes) {
  UseSourceOnDefaultInput();
  ControlSite site;
  cWave wave(site);
  wave.Init();
  wave.MeterIn(CtlTrue);
  std::int64_t blocks = 0;
  std::int64_t seen = 0;
  wave.Events.InMeter = [&](std::int16_t m) { benchmark::DoNotOptimize(m); };
  wave.Events.InBuffer = [&](std::uintptr_t p, std::int32_t n) {
    ++blocks;
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(n);
  };
  WaveFormat format;
  format.wFormatTag = corvane::WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = kRate;
  format.nAvgBytesPerSec = kRate * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  const std::u16string file = text::FromAnsi((Folder() / "recording.wav").string());
  const std::int32_t size = static_cast<std::int32_t>(blockBytes);
  if (wave.RecordStart(0, file, format, size) != 0) {
    state.SkipWithError("recording did not start");
    return;
  }
  int inFile = 0;
  for (auto _ : state) {
    RunUntil([&] { return blocks > seen; }, std::chrono::seconds(10));
    seen = blocks;
    if (++inFile == kBlocksPerFile) {
      state.PauseTiming();
      wave.RecordStop();
      ProcessPendingMessages();
      wave.RecordStart(0, file, format, size);
      inFile = 0;
      state.ResumeTiming();
    }
  }
  wave.RecordStop();
  wave.DeInit();
  SetCounters(state, blockBytes);
}

// The device alone: each filled buffer is handed straight back.
std::int64_t g_deviceBlocks = 0;
std::int32_t HandBack(WindowHandle hwnd, MessageId msg, WParam wParam, LParam lParam) {
  if (msg == MM_WIM_DATA) {
    auto* h = reinterpret_cast<WAVEHDR*>(lParam);
    const auto device = static_cast<HWAVEIN>(wParam);
    waveInUnprepareHeader(device, h, sizeof(WAVEHDR));
    waveInPrepareHeader(device, h, sizeof(WAVEHDR));
    waveInAddBuffer(device, h, sizeof(WAVEHDR));
    ++g_deviceBlocks;
    return 0;
  }
  return DefWindowProcedure(hwnd, msg, wParam, lParam);
}

void Device(benchmark::State& state, std::size_t blockBytes) {
  UseSourceOnDefaultInput();
  const WindowHandle window = CreateWindow();
  SetWindowProcedure(window, HandBack);
  const WAVEFORMATEX f = StereoFormat();
  HWAVEIN device = 0;
  if (waveInOpen(&device, 0, &f, static_cast<std::uintptr_t>(window), 0, CALLBACK_WINDOW) != 0) {
    state.SkipWithError("device did not open");
    return;
  }
  std::vector<std::vector<char>> buffers(3, std::vector<char>(blockBytes));
  WAVEHDR headers[3] = {};
  for (int i = 0; i < 3; ++i) {
    headers[i].lpData = buffers[i].data();
    headers[i].dwBufferLength = static_cast<std::uint32_t>(blockBytes);
    waveInPrepareHeader(device, &headers[i], sizeof(WAVEHDR));
    waveInAddBuffer(device, &headers[i], sizeof(WAVEHDR));
  }
  waveInStart(device);
  std::int64_t seen = g_deviceBlocks;
  for (auto _ : state) {
    RunUntil([&] { return g_deviceBlocks > seen; }, std::chrono::seconds(10));
    seen = g_deviceBlocks;
  }
  waveInReset(device);
  for (auto& h : headers) waveInUnprepareHeader(device, &h, sizeof(WAVEHDR));
  waveInClose(device);
  ProcessPendingMessages();
  DestroyWindow(window);
  SetCounters(state, blockBytes);
}

void Direct(benchmark::State& state, std::size_t blockBytes, bool sized) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // The settings the platform's rate converter uses.
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = 8;
  runtime.log2_large_dft_size = 10;
  soxr_error_t error = nullptr;
  soxr_t r = soxr_create(kRate, 8000, 1, &error, &io, &quality, &runtime);
  if (error) {
    state.SkipWithError("soxr_create failed");
    return;
  }
  const std::vector<std::uint8_t> second = OneSecond();
  const std::string path = (Folder() / "direct.raw").string();
  FILE* out = std::fopen(path.c_str(), "wb");
  const std::size_t frames = blockBytes / 4;
  std::vector<std::uint8_t> block(blockBytes);
  std::vector<std::int16_t> mono(frames), converted(frames);
  std::size_t at = 0;
  int inFile = 0;
  for (auto _ : state) {
    // The block as a device would have filled it.
    if (at + blockBytes > second.size()) at = 0;
    std::memcpy(block.data(), second.data() + at, blockBytes);
    at += blockBytes;
    for (std::size_t i = 0; i < frames; ++i) {
      std::int16_t l, rr;
      std::memcpy(&l, block.data() + 4 * i, 2);
      std::memcpy(&rr, block.data() + 4 * i + 2, 2);
      mono[i] = static_cast<std::int16_t>((l + rr) >> 1);
    }
    std::size_t used = 0, made = 0;
    soxr_process(r, mono.data(), frames, &used, converted.data(), converted.size(), &made);
    benchmark::DoNotOptimize(converted.data());
    std::fwrite(block.data(), 1, blockBytes, out);
    if (sized) {
      // The header's 64 bytes after the RIFF tag, with the sizes so far.
      std::uint8_t header[64] = {};
      const std::uint32_t audio = static_cast<std::uint32_t>(blockBytes) * (inFile + 1);
      std::memcpy(header + 56, &audio, 4);
      std::fflush(out);
      const long end = std::ftell(out);
      std::fseek(out, 4, SEEK_SET);
      std::fwrite(header, 1, sizeof header, out);
      std::fseek(out, end, SEEK_SET);
      std::fflush(out);
    }
    if (++inFile == kBlocksPerFile) {
      state.PauseTiming();
      std::fclose(out);
      out = std::fopen(path.c_str(), "wb");
      inFile = 0;
      state.ResumeTiming();
    }
  }
  std::fclose(out);
  soxr_delete(r);
  SetCounters(state, blockBytes);
}

int Register() {
  const std::size_t blocks[] = {8000, kRate * 4 / 10};
  const char* names[] = {"8000B", "100ms"};
  for (int b = 0; b < 2; ++b) {
    const std::size_t bytes = blocks[b];
    const std::string suffix = std::string("/44k1_16bit_stereo/") + names[b];
    benchmark::RegisterBenchmark(("Recording" + suffix).c_str(),
                                 [bytes](benchmark::State& st) { Recording(st, bytes); });
    benchmark::RegisterBenchmark(("Device" + suffix).c_str(), [bytes](benchmark::State& st) { Device(st, bytes); });
    benchmark::RegisterBenchmark(("Direct" + suffix).c_str(),
                                 [bytes](benchmark::State& st) { Direct(st, bytes, false); });
    benchmark::RegisterBenchmark(("DirectSized" + suffix).c_str(),
                                 [bytes](benchmark::State& st) { Direct(st, bytes, true); });
  }
  return 0;
}

const int g_registered = Register();

}  // namespace

BENCHMARK_MAIN();
