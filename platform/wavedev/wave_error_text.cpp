// The texts of the multimedia and wave result codes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "corvane/platform/wave_device.h"
#include "platform/wavedev/wave_fault.h"

namespace corvane::platform {

namespace {

// Returns a string literal, which stays valid for the life of the program, or nullptr for a code
// without a text; ErrorText relies on that null to tell the two cases apart.
const char* KnownText(MMRESULT code) {
  switch (code) {
    case MMSYSERR_NOERROR: return "The operation completed successfully.";
    case MMSYSERR_ERROR: return "An unspecified error occurred.";
    case MMSYSERR_BADDEVICEID: return "The device identifier is out of range.";
    case MMSYSERR_NOTENABLED: return "The driver is not enabled.";
    case MMSYSERR_ALLOCATED: return "The device is already in use by another client.";
    case MMSYSERR_INVALHANDLE: return "The device handle is not valid.";
    case MMSYSERR_NODRIVER: return "No device driver is installed.";
    case MMSYSERR_NOMEM: return "There is not enough memory for this operation.";
    case MMSYSERR_NOTSUPPORTED: return "The device does not support this function.";
    case MMSYSERR_BADERRNUM: return "The error number is out of range.";
    case MMSYSERR_INVALFLAG: return "A flag that is not valid was passed.";
    case MMSYSERR_INVALPARAM: return "A parameter that is not valid was passed.";
    case MMSYSERR_HANDLEBUSY: return "The handle is being used by another thread.";
    case MMSYSERR_INVALIDALIAS: return "The given alias does not exist.";
    case MMSYSERR_BADDB: return "The device configuration data is damaged.";
    case MMSYSERR_KEYNOTFOUND: return "The configuration key was not found.";
    case MMSYSERR_READERROR: return "The configuration data could not be read.";
    case MMSYSERR_WRITEERROR: return "The configuration data could not be written.";
    case MMSYSERR_DELETEERROR: return "The configuration data could not be deleted.";
    case MMSYSERR_VALNOTFOUND: return "The configuration value was not found.";
    case MMSYSERR_NODRIVERCB: return "The driver did not call back.";
    case MMSYSERR_MOREDATA: return "More data is available than the buffer holds.";
    case WAVERR_BADFORMAT: return "The wave format is not supported by the device.";
    case WAVERR_STILLPLAYING: return "The device is still playing or recording buffers.";
    case WAVERR_UNPREPARED: return "The wave header has not been prepared.";
    case WAVERR_SYNC: return "The device is synchronous and cannot be opened without the allow-sync flag.";
    default: return nullptr;
  }
}

// Writes a text for known and unknown codes alike, cut to fit and always ended with a NUL. Cutting
// is not reported: the result tells only whether the code was known.
MMRESULT ErrorText(MMRESULT code, char* text, std::uint32_t size) {
  // A size of 0 has to be refused here, since `size - 1` below would wrap round to a huge value.
  if (text == nullptr || size == 0) return MMSYSERR_INVALPARAM;
  const char* known = KnownText(code);
  // Built even for a known code, as a named local, so that the pointer taken from it stays valid
  // until the copy is done.
  const std::string unknown = "Unknown multimedia error code " + std::to_string(code) + ".";
  const char* chosen = known ? known : unknown.c_str();
  // One byte is kept for the NUL. With a size of 10, the text for MMSYSERR_NOERROR becomes "The
  // opera", nine characters, and the NUL goes to index 9; with a size of 1 the result is an empty
  // string.
  const std::size_t n = std::min<std::size_t>(std::strlen(chosen), size - 1);
  std::memcpy(text, chosen, n);
  text[n] = '\0';
  // An unknown code is an error to the caller, though the buffer already holds a usable sentence
  // with its number.
  return known ? MMSYSERR_NOERROR : MMSYSERR_BADERRNUM;
}

}  // namespace

// Input and output share one set of texts; the two entry points differ only in the name they give
// WaveFault, so a fault can be set for one alone. A fault returns before the buffer is checked or
// written.
MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char* pszText, std::uint32_t cchText) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInGetErrorTextA")) return *r;
  return ErrorText(mmrError, pszText, cchText);
}

MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, std::uint32_t cchText) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutGetErrorTextA")) return *r;
  return ErrorText(mmrError, pszText, cchText);
}

}  // namespace corvane::platform
