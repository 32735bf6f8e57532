// The control's frame: creation, Init and DeInit, the state queries, the
// message-routing subscriber and the Err event convention.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/cwave.h"
#include "corvane/error.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/text.h"

namespace corvane {

namespace {
// The wave notifications the control subscribes to, in subscription order.
constexpr MessageId kWaveMessages[] = {platform::MM_WOM_DONE, platform::MM_WOM_CLOSE, platform::MM_WIM_DATA,
                                       platform::MM_WIM_CLOSE};
// The container's units lost in each direction when the control snaps to
// its picture's size.
constexpr std::int32_t kSizeMargin = 250;
}  // namespace

cWave::cWave(platform::ControlSite& site) : site_(site) {
  site_.SetResizeHandler([this] { Resize(); });
  Resize();
}

bool cWave::OnOwnThread() const { return platform::CurrentThreadId() == ownThread_; }

void cWave::RequireOwnThread(const char* method) const {
  if (!OnOwnThread()) throw WrongThreadError(cwave_code::kWrongThread, std::string("cWave.") + method);
}

cWave::~cWave() {
  // A destructor cannot refuse: taking the devices back from another thread
  // would race the loop that delivers their notifications.
  if (!OnOwnThread()) {
    std::fputs("corvane: a cWave destroyed on another thread than its own\n", stderr);
    std::abort();
  }
  site_.SetResizeHandler(nullptr);
  // A device still playing holds the addresses of this control's buffer
  // headers: take them back before the control goes. No host handler runs
  // from a control being destroyed.
  Events = {};
  if (g_Playing) {
    StopPlayWave();
    StopPlayProc();
  }
  // The same for a recording: the file is completed with what was
  // captured (the container is not told that silence cutting went off).
  // The pre-screen device goes with the control.
  g_Destroying = true;
  if (RecordingHeld()) StopRecordProc();
  PreScreenClose();
}

void cWave::Resize() {
  const platform::ContainerSize picture = site_.Picture();
  site_.SetSize({picture.width - kSizeMargin, picture.height - kSizeMargin});
}

ResultCode cWave::Init() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  // A second Init while a playback is still running must not make it look
  // finished; only the routing error below reaches the caller.
  if (!g_Playing && g_ClosingOut.empty()) g_PlayDone = true;
  g_hWnd = site_.Window();
  for (MessageId m : kWaveMessages) MSubclass::AttachMessage(this, g_hWnd, m);
  return 0;
}

ResultCode cWave::DeInit() {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  if (IsPlaying() == CtlTrue) {
    PlayStop();
    // Once the subscriptions are gone the handed-back buffers and the close
    // notification can no longer reach the control, so the playback is
    // released here instead of at its last notification.
    ReleasePlaybackAtDeInit();
  }
  // Also what a start that failed left behind. The stop is complete when it
  // returns; its close notification no longer reaches the control.
  if (IsRecording() == CtlTrue || RecordingHeld()) RecordStop();
  for (MessageId m : kWaveMessages) MSubclass::DetachMessage(this, g_hWnd, m);
  return 0;
}

CtlBool cWave::IsPlaying() const {
  RequireOwnThread(__func__);
  return ToCtlBool(!g_PlayDone);
}
CtlBool cWave::IsPausedOut() const {
  RequireOwnThread(__func__);
  return ToCtlBool(g_PausedOut);
}
CtlBool cWave::DonePlay() const {
  RequireOwnThread(__func__);
  return ToCtlBool(g_PlayDone);
}

EMsgResponse cWave::MsgResponse() const { return emrPreprocess; }
void cWave::MsgResponse(EMsgResponse) {}

std::int32_t cWave::WindowProc(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam) {
  if (!OnOwnThread()) return 0;
  // Nothing a handler meets may reach the routing or the device: a fault
  // ends the handler where it occurred.
  if (iMsg == platform::MM_WOM_DONE || iMsg == platform::MM_WOM_CLOSE) {
    try {
      WindowProcOut(hWnd, iMsg, wParam, lParam);
    } catch (...) {
    }
  }
  if (iMsg == platform::MM_WIM_DATA || iMsg == platform::MM_WIM_CLOSE) {
    try {
      WindowProcIn(hWnd, iMsg, wParam, lParam);
    } catch (...) {
    }
  }
  return 0;
}

void cWave::RaiseErr(std::string_view functionName, std::int32_t number, const std::u16string& description) {
  auto handler = Events.Err;
  if (!handler) return;
  std::u16string name = text::FromAnsi(functionName);
  std::u16string desc = description;
  handler(name, number, desc);
}

void cWave::RaiseErrLastError(std::string_view functionName, std::int32_t number, std::uint32_t lastError) {
  RaiseErr(functionName, number, text::FromAnsi(platform::SystemErrorText(lastError)));
}

bool cWave::RecordingHeld() const { return g_WaveInStarted || g_DeviceOpenIn || g_hmmioRec != 0; }

void cWave::RaiseDonePlay() {
  auto handler = Events.DonePlay;
  if (handler) handler();
}

}  // namespace corvane
