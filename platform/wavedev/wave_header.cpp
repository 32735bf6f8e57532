/*
 * Guards the flags that track who holds a wave header: it is prepared, then queued, and unprepared
 * only once it is off the queue. These calls change WHDR_PREPARED only; WHDR_INQUEUE is just read
 * here and is set by the streams.
 */
#include "platform/wavedev/wave_header.h"

namespace corvane::platform::wavedev {

namespace {
MMRESULT CheckHeader(const WAVEHDR* header, std::uint32_t size) {
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (header->lpData == nullptr && header->dwBufferLength != 0) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}
}  // namespace

MMRESULT PrepareHeader(WAVEHDR* header, std::uint32_t size) {
  if (MMRESULT r = CheckHeader(header, size)) return r;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT UnprepareHeader(WAVEHDR* header, std::uint32_t size) {
  // lpData is not checked here, so a client may clear the pointer before unpreparing; a header
  // that was never prepared also succeeds.
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT CheckQueueable(const WAVEHDR* header, std::uint32_t size) {
  if (MMRESULT r = CheckHeader(header, size)) return r;
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  return MMSYSERR_NOERROR;
}

}  // namespace corvane::platform::wavedev
