// Fuzz target: a hostile WAV file goes through a raw chunk walk of the
// multimedia file service, the wave control's details query, and a whole
// playback into simulated line 0 (through the mapper when the format needs
// it) on the virtual clock. Faults the control raises to its caller are
// expected; a crash, a sanitizer report or a playback that never ends is a
// finding.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/cwave.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/mmio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/tapi.h"
#include "corvane/testing/reset.h"
#include "corvane/text.h"

namespace {

using namespace corvane;
namespace pf = corvane::platform;

const std::string& InputPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-fuzz-" + std::to_string(::getpid()) + ".wav";
  }();
  return path;
}

void WalkChunks(const std::string& path) {
  pf::HMMIO h = pf::mmioOpenA(path.c_str(), nullptr, 0);
  if (!h) return;
  pf::MMCKINFO riff{};
  if (pf::mmioDescend(h, &riff, nullptr, 0) == 0) {
    pf::MMCKINFO chunk{};
    char buffer[64];
    for (int i = 0; i < 50 && pf::mmioDescend(h, &chunk, &riff, 0) == 0; ++i) {
      pf::mmioRead(h, buffer, sizeof buffer);
      pf::mmioAscend(h, &chunk, 0);
    }
  }
  pf::mmioClose(h, 0);
}

// The far end calls line 0 and a session answers, so the line's devices
// carry audio.
pf::HCALL g_offered = 0;
void OnLine(pf::DWORD device, pf::DWORD msg, pf::CallbackInstance, pf::DWORD p1, pf::DWORD, pf::DWORD) {
  if (msg == pf::LINE_CALLSTATE && p1 == pf::LINECALLSTATE_OFFERING) g_offered = device;
}
void ConnectLine() {
  pf::HLINEAPP app = 0;
  pf::HLINE line = 0;
  pf::DWORD lines = 0;
  g_offered = 0;
  if (pf::lineInitialize(&app, 0, OnLine, "fuzz", &lines) != 0) __builtin_trap();
  if (pf::lineOpen(app, 0, &line, pf::TAPI_VERSION_1_4, 0, 0, pf::LINECALLPRIVILEGE_OWNER,
                   pf::LINEMEDIAMODE_INTERACTIVEVOICE, nullptr) != 0)
    __builtin_trap();
  pf::sim::FarEnd far(0);
  far.OfferCall(pf::Clock::Now(), {});
  pf::RunUntil([] { return g_offered != 0; }, std::chrono::seconds(1));
  if (g_offered == 0 || pf::lineAnswer(g_offered, nullptr, 0) <= 0) __builtin_trap();
  pf::RunUntil([&far] { return far.AudioConnected(); }, std::chrono::seconds(1));
}

void QueryAndPlay(const std::string& path, bool throughLine) {
  pf::ControlSite site;
  cWave wave(site);
  wave.Init();
  const std::u16string file = text::FromAnsi(path);
  try {
    WaveFileDetails details;
    wave.GetDetailsWaveFile(file, details);
  } catch (const Error&) {
  }
  ConnectLine();
  std::int32_t device = throughLine ? 1 : 0;
  std::int32_t bufferSize = 800;
  try {
    if (wave.PlayStart(file, device, bufferSize) == 0) {
      pf::RunUntil([&] { return wave.IsPlaying() != CtlTrue; }, std::chrono::seconds(30));
      if (wave.IsPlaying() == CtlTrue) __builtin_trap();  // a playback that never ends
    }
  } catch (const Error&) {
  }
  wave.DeInit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = InputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  pf::ResetPlatform();
  WalkChunks(path);
  QueryAndPlay(path, size % 2 == 1);
  pf::ResetPlatform();
  return 0;
}
