// cTapi: construction, the line session and lifecycle (LineInitialize,
// NumOfLines, LineIndex, LineOpen, LineOpenX, IsLineOpen, LineClose,
// LineShutdown), DeInit, CloseOpenedHandle and the control's appearance.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvane/arith.h"
#include "corvane/ctapi.h"
#include "corvane/ctapi_subclass.h"
#include "corvane/error.h"
#include "corvane/platform/memory.h"
#include "telephony/control_book.h"
#include "telephony/ctapi_module.h"

namespace corvane {

namespace pf = platform;

namespace ctapi_module {
namespace {
// Only its address matters: a unique value inside this module that serves as the instance handle.
const char g_moduleTag = 0;
}
pf::HINSTANCE ModuleInstance() { return reinterpret_cast<pf::HINSTANCE>(&g_moduleTag); }
}  // namespace ctapi_module

cTapi::cTapi() : instance_(ctapi_book::Enter(this)) {}

bool cTapi::OnOwnThread() const { return pf::CurrentThreadId() == ownThread_; }

// For methods whose return type cannot carry a ResultCode. Callers pass __func__, so the text
// reads, for example, "cTapi.Width".
void cTapi::RequireOwnThread(const char* method) const {
  if (!OnOwnThread()) throw WrongThreadError(ctapi_code::kWrongThread, std::string("cTapi.") + method);
}

std::int32_t cTapi::Width() const {
  RequireOwnThread(__func__);
  return width_;
}

std::int32_t cTapi::Height() const {
  RequireOwnThread(__func__);
  return height_;
}

cTapi::~cTapi() {
  // A destructor cannot refuse: ending the sessions from another thread
  // would race the loop that delivers their messages.
  if (!OnOwnThread()) {
    std::fputs("corvane: a cTapi destroyed on another thread than its own\n", stderr);
    std::abort();
  }
  // No message may reach the control from here on, whatever is still
  // queued for it; then the sessions it left open are ended.
  ctapi_book::Leave(instance_);
  // The lists hold the sessions begun by LineOpen and PhoneOpen and not yet forgotten, including
  // earlier ones that the current handles no longer name.
  for (pf::HLINEAPP app : lineSessions_) pf::lineShutdown(app);
  for (pf::HPHONEAPP app : phoneSessions_) pf::phoneShutdown(app);
}

void cTapi::ForgetLineSession(pf::HLINEAPP app) {
  lineSessions_.erase(std::remove(lineSessions_.begin(), lineSessions_.end(), app), lineSessions_.end());
}

// Serves both line and phone lists. A handle of 0 means no session was ever stored, so it is never
// live.
bool cTapi::HoldsLiveSession(const std::vector<DWORD>& sessions, DWORD app) {
  return app != 0 && std::find(sessions.begin(), sessions.end(), app) != sessions.end();
}

void cTapi::ForgetPhoneSession(pf::HPHONEAPP app) {
  phoneSessions_.erase(std::remove(phoneSessions_.begin(), phoneSessions_.end(), app), phoneSessions_.end());
}

std::int32_t cTapi::NumOfLines() {
  RequireOwnThread(__func__);
  // The count from the last session that started successfully; 0 lines and a stale count are not
  // told apart by asking again here.
  return g_NumLines;
}

// On success the caller owns the session in app and must shut it down or list it in lineSessions_.
// g_NumLines is refreshed only then, so a failure keeps the previous count.
pf::LONG cTapi::StartLineSession(pf::HLINEAPP& app) {
  DWORD count = 0;
  const LONG r = pf::lineInitialize(&app, ctapi_module::ModuleInstance(), mdlTapiSubClass::LineCallbackProc,
                                    ctapi_module::kAppName, &count);
  if (r == 0) g_NumLines = static_cast<std::int32_t>(count);
  return r;
}

ResultCode cTapi::LineInitialize() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  pf::HLINEAPP app = 0;
  if (LONG r = StartLineSession(app)) return r;
  // The session was needed only for the line count, so none stays open after this call.
  pf::lineShutdown(app);
  return 0;
}

void cTapi::LineIndex(std::int32_t value) {
  RequireOwnThread(__func__);
  // Not checked here; an index the service does not know shows up as an error in the next call
  // that uses it.
  g_LineIndex = value;
}
std::int32_t cTapi::LineIndex() const {
  RequireOwnThread(__func__);
  return g_LineIndex;
}

ResultCode cTapi::LineOpenX(std::int32_t CallPrivilege, std::int32_t MediaMode) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  return LineOpen(static_cast<LINECALLPRIVILEGE>(CallPrivilege), static_cast<LINEMEDIAMODE>(MediaMode));
}

ResultCode cTapi::LineOpen(LINECALLPRIVILEGE CallPrivilege, LINEMEDIAMODE MediaMode) {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  if (IsLineOpen() == CtlTrue) return pf::LINEERR_INUSE;
  const DWORD privilege = ctapi_module::OrDefault(CallPrivilege, LINECALLPRIVILEGE_OWNER);
  const DWORD media = ctapi_module::OrDefault(MediaMode, LINEMEDIAMODE_AUTOMATEDVOICE);

  // As PhoneOpen: a failed open never takes the place of a live session.
  LineOpening opening;
  const LONG r = LineOpenSteps(privilege, media, opening);
  // Say session 5 is live and the new attempt started session 9 but failed to open the line: 5
  // stays current and 9 is shut down. With no live session, 9 is adopted even so, and LineShutdown
  // can end it.
  if (r == 0 || !HoldsLiveSession(lineSessions_, g_hLineApp)) {
    if (opening.app != 0) g_hLineApp = opening.app;
    if (opening.negotiated) g_LineApiVersion = opening.version;
    if (opening.line != 0) g_hLine = opening.line;
    if (r == 0) g_LineOpen = CtlTrue;
  } else if (opening.app != 0) {
    pf::lineShutdown(opening.app);
    ForgetLineSession(opening.app);
  }
  return r;
}

pf::LONG cTapi::LineOpenSteps(DWORD privilege, DWORD media, LineOpening& opening) {
  pf::HLINEAPP started = 0;
  LONG r = StartLineSession(started);
  if (r != 0) return r;
  opening.app = started;
  // Listed at once, before any step that can fail, so that after an early return the session can
  // still be ended by LineOpen, LineShutdown or the destructor.
  lineSessions_.push_back(started);

  pf::LINEEXTENSIONID extension{};
  DWORD version = 0;
  r = pf::lineNegotiateAPIVersion(started, static_cast<DWORD>(g_LineIndex), ctapi_module::kApiVersion,
                                  ctapi_module::kApiVersion, &version, &extension);
  if (r != 0) return r;
  opening.version = version;
  opening.negotiated = true;

  pf::LINECALLPARAMS params{};
  pf::HLINE line = 0;
  // instance_ comes back with each message for this line and is how the callback finds the
  // control. A number is passed rather than the pointer, so a late message cannot lead to a
  // destroyed object.
  r = pf::lineOpen(started, static_cast<DWORD>(g_LineIndex), &line, version, 0, instance_, privilege, media, &params);
  if (r != 0) return r;
  opening.line = line;

  ctapi_module::VarRecord<pf::LINEDEVCAPS> caps;
  r = pf::lineGetDevCaps(started, static_cast<DWORD>(g_LineIndex), version, 0, &caps.fixed);
  if (r != 0) return r;

  // Asks for every line state the device reports. The Ring event depends on it, and a failure here
  // makes the whole open fail although the line handle is already stored.
  return pf::lineSetStatusMessages(line, caps.fixed.dwLineStates, 0);
}

CtlBool cTapi::IsLineOpen() const {
  RequireOwnThread(__func__);
  return g_LineOpen == CtlTrue ? CtlTrue : CtlFalse;
}

ResultCode cTapi::LineClose() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  // Closes the line only. The session stays in lineSessions_ until LineShutdown or the destructor
  // ends it.
  LONG r = pf::lineClose(g_hLine);
  g_LineOpen = CtlFalse;
  return r;
}

ResultCode cTapi::LineShutdown() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  LONG r = pf::lineShutdown(g_hLineApp);
  // An invalid handle means the service has no such session any more, so there is nothing left to
  // end. After other errors it stays listed, and the destructor tries again.
  if (r == 0 || r == pf::LINEERR_INVALAPPHANDLE) ForgetLineSession(g_hLineApp);
  g_LineOpen = CtlFalse;
  return r;
}

// Returns 0 on the right thread even if a shutdown fails; call LineShutdown or PhoneShutdown
// directly to learn the result.
ResultCode cTapi::DeInit() {
  if (!OnOwnThread()) return ctapi_code::kWrongThread;
  if (IsLineOpen() == CtlTrue) LineShutdown();
  if (IsPhoneOpen() == CtlTrue) PhoneShutdown();
  return 0;
}

std::int16_t cTapi::CloseOpenedHandle(std::int32_t lHandle) {
  RequireOwnThread(__func__);
  return static_cast<std::int16_t>(pf::CloseOsHandle(lHandle));
}

void cTapi::SetPictureSize(std::int32_t width, std::int32_t height) {
  RequireOwnThread(__func__);
  pictureWidth_ = width;
  pictureHeight_ = height;
}

// Takes 250 off each picture dimension: a picture 1000 wide gives a width of 750. SetPictureSize
// alone does not change Width or Height, so it must come first.
void cTapi::Resize() {
  RequireOwnThread(__func__);
  height_ = arith::Sub(pictureHeight_, 250);
  width_ = arith::Sub(pictureWidth_, 250);
}

}  // namespace corvane
