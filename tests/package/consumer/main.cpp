// Creates a window and routes one message through a subscriber, and sets
// up three simulated lines with one setting and asks the last one for its
// wave output, using only the installed headers and library.
#include <corvane/ctapi.h>
#include <corvane/cwave.h>
#include <corvane/msubclass.h>
#include <corvane/platform/message_loop.h>
#include <corvane/platform/sim_telephony.h>
#include <corvane/platform/tapi.h>
#include <corvane/platform/wave_device.h>
#include <corvane/platform/window.h>

#include <cstdio>
#include <cstring>

// What a host names in ordinary use is in namespace corvane, the same
// entities as the platform layer's.
static_assert(&corvane::LINEERR_INUSE == &corvane::platform::LINEERR_INUSE);
static_assert(&corvane::PHONEERR_INUSE == &corvane::platform::PHONEERR_INUSE);
static_assert(&corvane::MMSYSERR_BADDEVICEID == &corvane::platform::MMSYSERR_BADDEVICEID);
static_assert(corvane::WAVERR_BADFORMAT == 32 && corvane::MMIOERR_FILENOTFOUND == 257 &&
              corvane::ACMERR_NOTPOSSIBLE == 512);
static_assert(corvane::ctapi_code::kWrongThread == -301 && corvane::cwave_code::kWrongThread == -301);
using Site = corvane::ControlSite;
using Loop = decltype(&corvane::RunUntil);
using Token = corvane::EventToken;
using Now = decltype(&corvane::Clock::Now);

namespace {
class Counter : public corvane::ISubclass {
 public:
  corvane::EMsgResponse MsgResponse() const override { return corvane::emrConsume; }
  void MsgResponse(corvane::EMsgResponse) override {}
  std::int32_t WindowProc(corvane::WindowHandle, corvane::MessageId, corvane::WParam, corvane::LParam) override {
    return ++count;
  }
  int count = 0;
};
}  // namespace

int main() {
  namespace pf = corvane::platform;
  // Asked first, before any telephony call: the default pair and line 0's.
  if (pf::waveOutGetNumDevs() != 2 || pf::waveInGetNumDevs() != 2) return 5;
  auto hwnd = pf::CreateWindow();
  Counter counter;
  corvane::MSubclass::AttachMessage(&counter, hwnd, 957);
  std::int32_t result = pf::SendMessage(hwnd, 957, 0, 0);
  corvane::MSubclass::DetachMessage(&counter, hwnd, 957);
  std::printf("routed %d\n", result);

  pf::sim::ConfigureSimTelephony(pf::sim::SimTelephonyConfig::WithLines(3));
  pf::HLINEAPP app = 0;
  pf::HLINE line = 0;
  pf::DWORD lines = 0;
  if (pf::lineInitialize(&app, 0, [](pf::DWORD, pf::DWORD, pf::CallbackInstance, pf::DWORD, pf::DWORD, pf::DWORD) {},
                         "consumer", &lines) != 0 ||
      lines != 3)
    return 2;
  if (pf::lineOpen(app, 2, &line, pf::TAPI_VERSION_1_4, 0, 0, pf::LINECALLPRIVILEGE_NONE, 0, nullptr) != 0) return 3;
  struct {
    pf::VARSTRING fixed;
    unsigned char area[8];
  } id{};
  id.fixed.dwTotalSize = sizeof id;
  if (pf::lineGetID(line, 0, 0, pf::LINECALLSELECT_LINE, &id.fixed, "wave/out") != 0) return 4;
  pf::DWORD waveOut = 0;
  std::memcpy(&waveOut, id.area, sizeof waveOut);
  std::printf("line 2 plays on wave output %u\n", static_cast<unsigned>(waveOut));
  pf::lineShutdown(app);
  return result == 1 && waveOut == 3 ? 0 : 1;
}
