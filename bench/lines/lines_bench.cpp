// What carrying many calls' audio at once costs: N simulated lines, a
// connected call on each, and each line's wave output playing 20 ms
// buffers into its call. One iteration is one second of virtual time on
// every line. BM_LinesPlaying/1 is the baseline of the same run: the time
// per line should stay flat as the number of lines grows (the per_line
// counter), since each line's audio lives in its own objects.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/tapi.h"
#include "corvane/platform/wave_device.h"
#include "corvane/testing/reset.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;

constexpr std::size_t kBufferBytes = 320;  // 20 ms at 8 kHz 16-bit mono
constexpr int kBuffersPerSecond = 50;

std::vector<pf::HCALL> g_offered;

void OnLine(pf::DWORD device, pf::DWORD msg, pf::CallbackInstance, pf::DWORD p1, pf::DWORD, pf::DWORD) {
  if (msg == pf::LINE_CALLSTATE && p1 == pf::LINECALLSTATE_OFFERING) g_offered.push_back(device);
}

struct Line {
  pf::HLINE open = 0;
  pf::HWAVEOUT out = 0;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBufferBytes * kBuffersPerSecond, 0x11);
  std::vector<pf::WAVEHDR> headers = std::vector<pf::WAVEHDR>(kBuffersPerSecond);
};

pf::DWORD WaveOutOf(pf::HLINE line) {
  struct {
    pf::VARSTRING fixed;
    unsigned char area[8];
  } id{};
  id.fixed.dwTotalSize = sizeof id;
  if (pf::lineGetID(line, 0, 0, pf::LINECALLSELECT_LINE, &id.fixed, "wave/out") != 0) return 0xFFFFFFFF;
  pf::DWORD value = 0;
  std::memcpy(&value, id.area, sizeof value);
  return value;
}

void BM_LinesPlaying(benchmark::State& state) {
  const auto count = static_cast<pf::DWORD>(state.range(0));
  pf::ResetPlatform();
  pf::sim::ConfigureSimTelephony(pf::sim::SimTelephonyConfig::WithLines(count));
  pf::HLINEAPP app = 0;
  pf::DWORD lines = 0;
  if (pf::lineInitialize(&app, 0, OnLine, "bench", &lines) != 0 || lines != count) {
    state.SkipWithError("no lines");
    return;
  }
  std::vector<std::unique_ptr<Line>> all;
  g_offered.clear();
  for (pf::DWORD i = 0; i < count; ++i) {
    auto line = std::make_unique<Line>();
    pf::lineOpen(app, i, &line->open, pf::TAPI_VERSION_1_4, 0, 0, pf::LINECALLPRIVILEGE_OWNER,
                 pf::LINEMEDIAMODE_INTERACTIVEVOICE, nullptr);
    pf::sim::FarEnd(i).OfferCall(pf::Clock::Now(), {});
    all.push_back(std::move(line));
  }
  pf::RunUntil([count] { return g_offered.size() == count; }, 1s);
  for (pf::HCALL call : g_offered) pf::lineAnswer(call, nullptr, 0);
  pf::RunFor(100ms);
  const pf::WAVEFORMATEX format = pf::sim::LineAudioFormat();
  for (auto& line : all) {
    if (pf::waveOutOpen(&line->out, WaveOutOf(line->open), &format, 0, 0, pf::CALLBACK_NULL) != 0) {
      state.SkipWithError("no wave output");
      return;
    }
    for (int b = 0; b < kBuffersPerSecond; ++b) {
      pf::WAVEHDR& h = line->headers[b];
      h.lpData = reinterpret_cast<char*>(line->bytes.data() + b * kBufferBytes);
      h.dwBufferLength = kBufferBytes;
      pf::waveOutPrepareHeader(line->out, &h, sizeof h);
    }
  }
  for (auto _ : state) {
    for (auto& line : all)
      for (pf::WAVEHDR& h : line->headers) pf::waveOutWrite(line->out, &h, sizeof h);
    pf::RunFor(1s);
    state.PauseTiming();
    for (pf::DWORD i = 0; i < count; ++i) {
      // Each far end heard its whole second, and only its own.
      if (pf::sim::FarEndReceivedAudio(i).size() != kBufferBytes * kBuffersPerSecond) {
        state.SkipWithError("a far end did not hear its second");
        return;
      }
      pf::sim::ClearFarEndReceivedAudio(i);
    }
    state.ResumeTiming();
  }
  for (auto& line : all) pf::waveOutClose(line->out);
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  pf::lineShutdown(app);
  pf::ResetPlatform();
}
BENCHMARK(BM_LinesPlaying)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
