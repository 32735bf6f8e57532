// Conversion streams of the audio compression manager, on the platform's own
// converters: PCM of 8, 16, 24 and 32-bit integers and 32-bit float (also in
// the extensible format record), G.711 mu-law and A-law in both directions,
// and IMA ADPCM decoding; mono and stereo, more source channels mixed down;
// rates changed through libsoxr. Streams are synchronous: a conversion is
// finished when acmStreamConvert returns.
//
// Results are MMRESULT values: 0, MMSYSERR_* or ACMERR_*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform {

using HACMSTREAM = std::uint32_t;
using HACMDRIVER = std::uint32_t;

// acmStreamOpen flags.
inline constexpr std::uint32_t ACM_STREAMOPENF_QUERY = 0x00000001;
inline constexpr std::uint32_t ACM_STREAMOPENF_ASYNC = 0x00000002;
inline constexpr std::uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;

// acmStreamSize flags.
inline constexpr std::uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr std::uint32_t ACM_STREAMSIZEF_DESTINATION = 0x00000001;
inline constexpr std::uint32_t ACM_STREAMSIZEF_QUERYMASK = 0x0000000F;

// acmStreamConvert flags.
inline constexpr std::uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_END = 0x00000020;

// ACMSTREAMHEADER.fdwStatus bits.
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

// The stream header of one conversion. Natural alignment: the pointer-sized
// fields are 8 bytes on a 64-bit host, which makes the record 104 bytes
// there (84 where pointers are 4 bytes). The calls never touch the reserved
// words, so cbStruct must cover the fields up to dwDstUser
// (kAcmStreamHeaderMinSize, 64 bytes on a 64-bit host); sizeof the record
// is the usual value, and a caller's 88 is accepted too.
struct ACMSTREAMHEADER {
  std::uint32_t cbStruct;
  std::uint32_t fdwStatus;
  std::uintptr_t dwUser;
  std::uint8_t* pbSrc;
  std::uint32_t cbSrcLength;
  std::uint32_t cbSrcLengthUsed;
  std::uintptr_t dwSrcUser;
  std::uint8_t* pbDst;
  std::uint32_t cbDstLength;
  std::uint32_t cbDstLengthUsed;
  std::uintptr_t dwDstUser;
  std::uint32_t dwReservedDriver[10];
};
static_assert(sizeof(void*) != 8 || sizeof(ACMSTREAMHEADER) == 104);
inline constexpr std::uint32_t kAcmStreamHeaderMinSize = offsetof(ACMSTREAMHEADER, dwReservedDriver);

// Opens a stream from *pwfxSrc to *pwfxDst. had must be 0 (any converter),
// pwfltr nullptr, dwCallback and dwInstance 0. With ACM_STREAMOPENF_QUERY
// only says whether the conversion is possible (phas may be nullptr and is
// not written). ACMERR_NOTPOSSIBLE when no converter can do it. The format
// records are read with their cbSize extra bytes where the format tag has
// any (IMA ADPCM, extensible); PCM, float and G.711 records are read for
// their 18 bytes only.
MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, const WAVEFORMATEX* pwfxSrc,
                       const WAVEFORMATEX* pwfxDst, const void* pwfltr, std::uintptr_t dwCallback,
                       std::uintptr_t dwInstance, std::uint32_t fdwOpen);

// With ACM_STREAMSIZEF_SOURCE: the largest number of destination bytes that
// cbInput source bytes (whole source blocks of them) produce. With
// ACM_STREAMSIZEF_DESTINATION: the source bytes (whole blocks) whose output
// fits in cbInput destination bytes.
MMRESULT acmStreamSize(HACMSTREAM has, std::uint32_t cbInput, std::uint32_t* pdwOutputBytes,
                       std::uint32_t fdwSize);

// Prepares a header for conversions on the stream (fdwPrepare must be 0).
// The source and destination areas given now are the largest a conversion
// with this header may use. Preparing a prepared header is accepted.
MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwPrepare);

// Converts cbSrcLength bytes of pbSrc into pbDst. Only whole source blocks
// are used; cbSrcLengthUsed and cbDstLengthUsed report what was consumed and
// produced. Source blocks are consumed only as far as their output fits in
// the destination; output a rate converter releases late is kept by the
// stream and delivered first by the next conversion. ACM_STREAMCONVERTF_END
// also drains what the rate converter still holds. ACMERR_UNPREPARED for a
// header that was not prepared on this stream.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwConvert);

// Releases a header prepared on this stream; ACMERR_UNPREPARED when it was
// not. pbSrc and pbDst must be the prepared ones and the lengths no larger.
MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwUnprepare);

// Drops the stream's converter state and the output it still held, so the
// next conversion starts afresh (fdwReset must be 0).
MMRESULT acmStreamReset(HACMSTREAM has, std::uint32_t fdwReset);

// Closes the stream (fdwClose must be 0). ACMERR_BUSY while headers are
// still prepared on it.
MMRESULT acmStreamClose(HACMSTREAM has, std::uint32_t fdwClose);

// Whether a stream from *src to *dst can be opened: the same answer as
// acmStreamOpen with ACM_STREAMOPENF_QUERY, without counting as a call of
// the service (no fault check). For the wave devices and the mapper.
bool CanConvertFormat(const WAVEFORMATEX* src, const WAVEFORMATEX* dst);

// How fast a stream of a format runs: `bytes` bytes carry `frames` sample
// frames, and `framesPerSecond` frames play in a second. Worked out from
// the coding's layout; a compressed record's nAvgBytesPerSec is only its
// writer's estimate and is not used. For a record the conversion streams
// cannot read, the record's own byte rate.
struct StreamPace {
  std::uint32_t bytes = 0;
  std::uint32_t frames = 1;
  std::uint32_t framesPerSecond = 0;
};
StreamPace StreamPaceOf(const WAVEFORMATEX& format);

}  // namespace corvane::platform
