#include "platform/wavedev/wave_open.h"

namespace corvane::platform::wavedev {

namespace {
// The open flags the devices know; any other bit is refused. 0x0010 asks
// the mapper for the default communication device, which here is the
// same choice as without it.
constexpr std::uint32_t kKnownOpenFlags =
    WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC | WAVE_MAPPED | WAVE_FORMAT_DIRECT | 0x0010u | CALLBACK_TYPEMASK;
}  // namespace

MMRESULT CheckOpen(DeviceDirection direction, std::uint32_t* handle, std::uint32_t uDeviceID,
                   const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback, std::uint32_t fdwOpen, OpenRequest& out) {
  out.query = fdwOpen & WAVE_FORMAT_QUERY;
  if (pwfx == nullptr || (!out.query && handle == nullptr)) return MMSYSERR_INVALPARAM;
  if (fdwOpen & ~kKnownOpenFlags) return MMSYSERR_INVALFLAG;
  if (!out.query) {
    *handle = 0;
    if (MMRESULT r = NotifyTarget::From(dwCallback, fdwOpen, out.notify)) return r;
  }
  out.client = FormatRecord(*pwfx);
  return direction == DeviceDirection::kOutput ? FindOutputRoute(uDeviceID, out.client.get(), fdwOpen, out.route)
                                               : FindInputRoute(uDeviceID, out.client.get(), fdwOpen, out.route);
}

}  // namespace corvane::platform::wavedev
