// Wave output and input devices of the platform: the device table, opening
// a device in a format (directly or through the wave mapper, which converts
// formats a device does not take natively), the buffer headers a client
// prepares and queues, device control, play position and error texts.
//
// Devices are numbered from 0 in each direction; WAVE_MAPPER (-1 as a signed
// value) names the mapper. A device opened with a callback window posts
// MM_WOM_OPEN / MM_WIM_OPEN at open, MM_WOM_DONE / MM_WIM_DATA for each
// buffer it hands back (wParam = device handle, lParam = header address),
// and MM_WOM_CLOSE / MM_WIM_CLOSE at close. Buffers play and fill at the
// format's byte rate on the platform clock, through timed events on the
// thread that opened the device: hosts run them from their message loop in
// real time, tests in virtual time with RunFor.
//
// Results are MMRESULT values: 0, MMSYSERR_* or WAVERR_*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform {

using HWAVEOUT = std::uint32_t;
using HWAVEIN = std::uint32_t;

inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFFu;

// Open flags.
inline constexpr std::uint32_t WAVE_FORMAT_QUERY = 0x0001;
inline constexpr std::uint32_t WAVE_ALLOWSYNC = 0x0002;
inline constexpr std::uint32_t WAVE_MAPPED = 0x0004;
inline constexpr std::uint32_t WAVE_FORMAT_DIRECT = 0x0008;
inline constexpr std::uint32_t CALLBACK_TYPEMASK = 0x00070000;
inline constexpr std::uint32_t CALLBACK_NULL = 0x00000000;
inline constexpr std::uint32_t CALLBACK_WINDOW = 0x00010000;
inline constexpr std::uint32_t CALLBACK_THREAD = 0x00020000;
inline constexpr std::uint32_t CALLBACK_FUNCTION = 0x00030000;
inline constexpr std::uint32_t CALLBACK_EVENT = 0x00050000;

// Header flags.
inline constexpr std::uint32_t WHDR_DONE = 0x00000001;
inline constexpr std::uint32_t WHDR_PREPARED = 0x00000002;
inline constexpr std::uint32_t WHDR_BEGINLOOP = 0x00000004;
inline constexpr std::uint32_t WHDR_ENDLOOP = 0x00000008;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x00000010;

// Standard-format mask bits of the capability records: rate (1 = 11.025
// kHz, 2 = 22.05 kHz, 4 = 44.1 kHz), mono or stereo, 8 or 16 bits.
inline constexpr std::uint32_t WAVE_INVALIDFORMAT = 0x00000000;
inline constexpr std::uint32_t WAVE_FORMAT_1M08 = 0x00000001;
inline constexpr std::uint32_t WAVE_FORMAT_1S08 = 0x00000002;
inline constexpr std::uint32_t WAVE_FORMAT_1M16 = 0x00000004;
inline constexpr std::uint32_t WAVE_FORMAT_1S16 = 0x00000008;
inline constexpr std::uint32_t WAVE_FORMAT_2M08 = 0x00000010;
inline constexpr std::uint32_t WAVE_FORMAT_2S08 = 0x00000020;
inline constexpr std::uint32_t WAVE_FORMAT_2M16 = 0x00000040;
inline constexpr std::uint32_t WAVE_FORMAT_2S16 = 0x00000080;
inline constexpr std::uint32_t WAVE_FORMAT_4M08 = 0x00000100;
inline constexpr std::uint32_t WAVE_FORMAT_4S08 = 0x00000200;
inline constexpr std::uint32_t WAVE_FORMAT_4M16 = 0x00000400;
inline constexpr std::uint32_t WAVE_FORMAT_4S16 = 0x00000800;

// dwSupport bits of the output capability record.
inline constexpr std::uint32_t WAVECAPS_PITCH = 0x0001;
inline constexpr std::uint32_t WAVECAPS_PLAYBACKRATE = 0x0002;
inline constexpr std::uint32_t WAVECAPS_VOLUME = 0x0004;
inline constexpr std::uint32_t WAVECAPS_LRVOLUME = 0x0008;
inline constexpr std::uint32_t WAVECAPS_SYNC = 0x0010;
inline constexpr std::uint32_t WAVECAPS_SAMPLEACCURATE = 0x0020;

// Units of a play position.
inline constexpr std::uint32_t TIME_MS = 0x0001;
inline constexpr std::uint32_t TIME_SAMPLES = 0x0002;
inline constexpr std::uint32_t TIME_BYTES = 0x0004;
inline constexpr std::uint32_t TIME_SMPTE = 0x0008;
inline constexpr std::uint32_t TIME_MIDI = 0x0010;
inline constexpr std::uint32_t TIME_TICKS = 0x0020;

// One buffer of a device, natural alignment. The data address, user word
// and link are pointer-sized, which makes the record 48 bytes on a 64-bit
// host (32 where pointers are 4 bytes). Callers pass sizeof(WAVEHDR).
struct WAVEHDR {
  char* lpData;
  std::uint32_t dwBufferLength;
  std::uint32_t dwBytesRecorded;
  std::uintptr_t dwUser;
  std::uint32_t dwFlags;
  std::uint32_t dwLoops;
  WAVEHDR* lpNext;
  std::uintptr_t reserved;
};
static_assert(sizeof(void*) != 8 || sizeof(WAVEHDR) == 48);

// Capability records: 52 bytes (output) and 48 bytes (input; a caller may
// pass 46 to leave out the final reserved field). The services write no
// more than the size the caller passes.
struct WAVEOUTCAPSA {
  std::uint16_t wMid;
  std::uint16_t wPid;
  std::uint32_t vDriverVersion;
  char szPname[32];
  std::uint32_t dwFormats;
  std::uint16_t wChannels;
  std::uint16_t wReserved1;
  std::uint32_t dwSupport;
};
static_assert(sizeof(WAVEOUTCAPSA) == 52);

struct WAVEINCAPSA {
  std::uint16_t wMid;
  std::uint16_t wPid;
  std::uint32_t vDriverVersion;
  char szPname[32];
  std::uint32_t dwFormats;
  std::uint16_t wChannels;
  std::uint16_t wReserved1;
};
static_assert(sizeof(WAVEINCAPSA) == 48);

// A position in the unit wType names (12 bytes).
struct MMTIME {
  std::uint32_t wType;
  union {
    std::uint32_t ms;
    std::uint32_t sample;
    std::uint32_t cb;
    std::uint32_t ticks;
    struct {
      std::uint8_t hour, min, sec, frame, fps, dummy;
      std::uint8_t pad[2];
    } smpte;
    struct {
      std::uint32_t songptrpos;
    } midi;
  } u;
};
static_assert(sizeof(MMTIME) == 12);

std::uint32_t waveOutGetNumDevs();
std::uint32_t waveInGetNumDevs();
// uDeviceID WAVE_MAPPER describes the mapper. MMSYSERR_BADDEVICEID for an
// id past the last device.
MMRESULT waveOutGetDevCapsA(std::uint32_t uDeviceID, WAVEOUTCAPSA* pwoc, std::uint32_t cbwoc);
MMRESULT waveInGetDevCapsA(std::uint32_t uDeviceID, WAVEINCAPSA* pwic, std::uint32_t cbwic);

// Opens device uDeviceID (or the mapper) in format *pwfx. Without
// WAVE_MAPPED a device takes only its native formats (WAVERR_BADFORMAT
// otherwise); the mapper, and a device opened with WAVE_MAPPED, convert
// other formats where a conversion stream can. WAVE_FORMAT_QUERY answers
// the same question without opening (phwo may then be nullptr). Callbacks:
// CALLBACK_NULL or CALLBACK_WINDOW (dwCallback = the window handle) or
// CALLBACK_THREAD (dwCallback = the thread id); dwInstance is not used.
MMRESULT waveOutOpen(HWAVEOUT* phwo, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback,
                     std::uintptr_t dwInstance, std::uint32_t fdwOpen);
MMRESULT waveInOpen(HWAVEIN* phwi, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback,
                    std::uintptr_t dwInstance, std::uint32_t fdwOpen);

// Preparing a prepared header does nothing and succeeds; unpreparing a
// header that is not prepared does nothing and succeeds; a queued header
// cannot be unprepared (WAVERR_STILLPLAYING). Writing needs a prepared
// header that is not queued (WAVERR_UNPREPARED, WAVERR_STILLPLAYING). The
// device reads a written buffer's bytes when it is written, so the client
// may change the header (not the queue) while it plays. dwLoops and the
// loop flags are not acted on: every buffer plays once.
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh);
// Pause holds the queue and the position until restart.
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Hands back every queued buffer (marked done, one MM_WOM_DONE each, in
// queue order) and sets the position to 0; a paused device stays paused.
MMRESULT waveOutReset(HWAVEOUT hwo);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveOutClose(HWAVEOUT hwo);
// Bytes played since open or the last reset, in the unit asked (TIME_BYTES,
// TIME_SAMPLES or TIME_MS; any other unit is answered in bytes). wType says
// the unit of the answer.
MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, std::uint32_t cbmmt);

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh);
// Queues an empty buffer (its dwBytesRecorded is set to 0). The device
// writes into lpData, within the dwBufferLength given here, while the
// buffer is queued.
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
// Stops capture; a partly filled buffer is handed back with what it holds,
// empty buffers stay queued.
MMRESULT waveInStop(HWAVEIN hwi);
// Stops capture and hands back every queued buffer at once, marked done.
MMRESULT waveInReset(HWAVEIN hwi);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveInClose(HWAVEIN hwi);

// The text of a result code, cut to cchText - 1 characters and ended with
// a NUL. An unknown code gets a text naming its number, and the result
// MMSYSERR_BADERRNUM. MMSYSERR_INVALPARAM for a null buffer or size 0.
MMRESULT waveInGetErrorTextA(MMRESULT mmrError, char* pszText, std::uint32_t cchText);
MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, std::uint32_t cchText);

}  // namespace corvane::platform
