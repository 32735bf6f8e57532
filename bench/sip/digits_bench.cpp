// CPU per received packet of looking for touch tones in a call's audio,
// side by side in one run: the line's digit detection (which hands the
// detector only the packets a tone could be in) against the codec
// library's detector given every packet. The audio is speech, sipp's
// G.711 A-law capture, in 20 ms packets, fed to N calls in turn (each
// call's detector state its own, as on a line), over and over.
//   bench_sip_digits [--calls N] [--passes P]   (default 200 calls, 50 passes)
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <spandsp.h>

#include "bench/sip/capture_payloads.h"
#include "platform/sip/call_digits.h"

namespace {

using corvane::platform::sip::CallDigits;

constexpr std::size_t kPacket = 160;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The capture's payloads as 8 kHz linear samples.
std::vector<std::int16_t> CaptureAudio() {
  std::vector<std::int16_t> audio;
  for (char c : corvane::bench::CapturePayloads()) audio.push_back(alaw_to_linear(static_cast<std::uint8_t>(c)));
  return audio;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 200, passes = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--calls") {
      calls = std::atoi(argv[i + 1]);
    } else if (option == "--passes") {
      passes = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (calls < 1 || calls > 10000 || passes < 1 || passes > 1000) {
    std::fprintf(stderr, "--calls takes 1 to 10000, --passes 1 to 1000\n");
    return 2;
  }
  const std::vector<std::int16_t> audio = CaptureAudio();
  const std::size_t packets = audio.size() / kPacket;
  if (packets == 0) {
    std::fprintf(stderr, "cannot read the audio of %s\n", corvane::bench::kSippCapture);
    return 1;
  }
  int digits = 0;
  std::vector<std::unique_ptr<CallDigits>> lines;
  std::vector<dtmf_rx_state_t*> plain;
  for (int c = 0; c < calls; ++c) {
    lines.push_back(std::make_unique<CallDigits>([&digits](char, bool end) { digits += !end; }, [] {}));
    plain.push_back(dtmf_rx_init(nullptr, nullptr, nullptr));
  }
  const double fed = double(calls) * double(passes) * double(packets);
  // Alternating, so that both meet the same machine.
  double line = 0, every = 0;
  for (int round = 0; round < 2; ++round) {
    double t = ThreadCpuSeconds();
    for (int p = 0; p < passes / 2 + (round == 0 ? passes % 2 : 0); ++p)
      for (std::size_t k = 0; k < packets; ++k)
        for (auto& d : lines) d->AudioReceived(audio.data() + k * kPacket, kPacket);
    line += ThreadCpuSeconds() - t;
    t = ThreadCpuSeconds();
    for (int p = 0; p < passes / 2 + (round == 0 ? passes % 2 : 0); ++p)
      for (std::size_t k = 0; k < packets; ++k)
        for (dtmf_rx_state_t* s : plain) dtmf_rx(s, audio.data() + k * kPacket, int(kPacket));
    every += ThreadCpuSeconds() - t;
  }
  std::uint64_t looked = 0;
  for (auto& d : lines) looked += d->packetsLookedAt();
  for (dtmf_rx_state_t* s : plain) dtmf_rx_free(s);
  std::printf("%d calls, %zu packets of speech each, %d passes: %.0f packets\n", calls, packets, passes, fed);
  std::printf("line's digit detection  %.3f us a packet  (%.1f%% of packets looked at, %d digits found)\n",
              1e6 * line / fed, 100.0 * double(looked) / fed, digits);
  std::printf("every packet detected   %.3f us a packet\n", 1e6 * every / fed);
  std::printf("line / every packet     %.2f\n", line / every);
  return 0;
}
