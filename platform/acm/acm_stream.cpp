// The conversion stream calls: handles, header bookkeeping and argument
// checks around the converters.
#include "corvane/platform/acm.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "corvane/platform/memory.h"
#include "platform/acm/converter.h"
#include "platform/internal/fault_check.h"
#include "platform/internal/handle_table.h"
#include "platform/internal/reset_hook.h"

namespace corvane::platform {

namespace {

using acm::Converter;

// What a header looked like when it was prepared: a conversion may use no
// more than these areas.
struct PreparedArea {
  const ACMSTREAMHEADER* header;
  std::uint8_t* src;
  std::uint32_t srcLength;
  std::uint8_t* dst;
  std::uint32_t dstLength;
};

struct Stream {
  std::mutex mutex;
  std::unique_ptr<Converter> converter;
  // By the header's address; the header itself is only touched while a
  // call that was handed it runs. Few headers are prepared at a time, so a
  // short list, searched from the newest, beats a tree (and does not
  // allocate per prepare).
  std::vector<PreparedArea> prepared;
};

HandleTable<Stream>& Streams() {
  static HandleTable<Stream> table;
  return table;
}

const bool g_registered = RegisterResetHook([] { Streams().Clear(); });

MMRESULT Injected(std::string_view call, bool* injected) {
  if (auto fault = faults::Check(call)) {
    *injected = true;
    return static_cast<MMRESULT>(fault->result);
  }
  *injected = false;
  return MMSYSERR_NOERROR;
}

// The entry of every call on an open stream: the injected fault if one is
// armed, else the stream of the handle. Answers with the result to return
// at once, or nothing when *stream is set.
std::optional<MMRESULT> EnterStream(std::string_view call, HACMSTREAM has, std::shared_ptr<Stream>* stream) {
  bool injected;
  if (MMRESULT r = Injected(call, &injected); injected) return r;
  *stream = Streams().Get(has);
  if (!*stream) return MMSYSERR_INVALHANDLE;
  return std::nullopt;
}

std::unique_ptr<Converter> MakeConverter(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
  if (!src || !dst) return nullptr;
  auto s = acm::ReadSampleLayout(*src);
  auto d = acm::ReadSampleLayout(*dst);
  if (!s || !d) return nullptr;
  return Converter::Create(*s, *d);
}

bool HeaderFits(const ACMSTREAMHEADER* pash) {
  return pash && pash->cbStruct >= kAcmStreamHeaderMinSize;
}

// Finds the header among those prepared on the stream and checks that it
// still names the prepared areas (lengths may have shrunk). The stream's
// mutex must be held.
std::vector<PreparedArea>::iterator Lookup(Stream& stream, const ACMSTREAMHEADER* pash) {
  auto it = std::find_if(stream.prepared.rbegin(), stream.prepared.rend(),
                         [pash](const PreparedArea& a) { return a.header == pash; });
  return it == stream.prepared.rend() ? stream.prepared.end() : std::prev(it.base());
}

MMRESULT FindPrepared(Stream& stream, const ACMSTREAMHEADER* pash, std::vector<PreparedArea>::iterator* found) {
  auto it = Lookup(stream, pash);
  if (it == stream.prepared.end()) return ACMERR_UNPREPARED;
  const PreparedArea& area = *it;
  if (pash->pbSrc != area.src || pash->pbDst != area.dst || pash->cbSrcLength > area.srcLength ||
      pash->cbDstLength > area.dstLength)
    return MMSYSERR_INVALPARAM;
  *found = it;
  return MMSYSERR_NOERROR;
}

}  // namespace

bool CanConvertFormat(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
  if (!src || !dst) return false;
  auto s = acm::ReadSampleLayout(*src);
  auto d = acm::ReadSampleLayout(*dst);
  return s && d && acm::CanConvertLayouts(*s, *d);
}

StreamPace StreamPaceOf(const WAVEFORMATEX& format) {
  if (auto layout = acm::ReadSampleLayout(format))
    return {layout->blockAlign, layout->framesPerBlock, layout->rate};
  return {format.nAvgBytesPerSec, 1, 1};
}

MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, const WAVEFORMATEX* pwfxSrc,
                       const WAVEFORMATEX* pwfxDst, const void* pwfltr, std::uintptr_t dwCallback,
                       std::uintptr_t dwInstance, std::uint32_t fdwOpen) {
  bool injected;
  if (MMRESULT r = Injected("acmStreamOpen", &injected); injected) return r;
  const bool query = (fdwOpen & ACM_STREAMOPENF_QUERY) != 0;
  if (!query && phas) *phas = 0;
  if (fdwOpen & ACM_STREAMOPENF_ASYNC) return MMSYSERR_NOTSUPPORTED;
  if (fdwOpen & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) return MMSYSERR_INVALFLAG;
  if (had != 0) return MMSYSERR_INVALHANDLE;  // there are no drivers to choose
  if (!pwfxSrc || !pwfxDst || (!query && !phas) || dwCallback != 0 || dwInstance != 0)
    return MMSYSERR_INVALPARAM;
  if (pwfltr) return MMSYSERR_NOTSUPPORTED;  // no filters
  if (query) return CanConvertFormat(pwfxSrc, pwfxDst) ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;

  auto stream = std::make_shared<Stream>();
  stream->converter = MakeConverter(pwfxSrc, pwfxDst);
  if (!stream->converter) return ACMERR_NOTPOSSIBLE;
  HACMSTREAM h = Streams().Add(std::move(stream));
  if (h == 0) return MMSYSERR_NOMEM;
  *phas = h;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, std::uint32_t cbInput, std::uint32_t* pdwOutputBytes,
                       std::uint32_t fdwSize) {
  std::shared_ptr<Stream> stream;
  if (auto answer = EnterStream("acmStreamSize", has, &stream)) return *answer;
  if (fdwSize & ~ACM_STREAMSIZEF_QUERYMASK) return MMSYSERR_INVALFLAG;
  if (!pdwOutputBytes) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(stream->mutex);
  std::uint64_t bytes;
  switch (fdwSize & ACM_STREAMSIZEF_QUERYMASK) {
    case ACM_STREAMSIZEF_SOURCE: bytes = stream->converter->DestinationBytesFor(cbInput); break;
    case ACM_STREAMSIZEF_DESTINATION: bytes = stream->converter->SourceBytesFor(cbInput); break;
    default: return MMSYSERR_INVALFLAG;
  }
  // An answer that does not fit the 32-bit count cannot be given.
  if (bytes > UINT32_MAX) return ACMERR_NOTPOSSIBLE;
  *pdwOutputBytes = static_cast<std::uint32_t>(bytes);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwPrepare) {
  std::shared_ptr<Stream> stream;
  if (auto answer = EnterStream("acmStreamPrepareHeader", has, &stream)) return *answer;
  if (fdwPrepare != 0) return MMSYSERR_INVALFLAG;
  if (!HeaderFits(pash)) return MMSYSERR_INVALPARAM;
  if ((!pash->pbSrc && pash->cbSrcLength) || (!pash->pbDst && pash->cbDstLength)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(stream->mutex);
  const PreparedArea area{pash, pash->pbSrc, pash->cbSrcLength, pash->pbDst, pash->cbDstLength};
  if (auto it = Lookup(*stream, pash); it != stream->prepared.end())
    *it = area;
  else
    stream->prepared.push_back(area);
  pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwConvert) {
  std::shared_ptr<Stream> stream;
  if (auto answer = EnterStream("acmStreamConvert", has, &stream)) return *answer;
  constexpr std::uint32_t kKnown = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
  if (fdwConvert & ~kKnown) return MMSYSERR_INVALFLAG;
  if (!HeaderFits(pash)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(stream->mutex);
  // The conversion may use only the areas the header was prepared with.
  std::vector<PreparedArea>::iterator it;
  if (MMRESULT r = FindPrepared(*stream, pash, &it); r != MMSYSERR_NOERROR) return r;
  // Conversions use whole source blocks; only the end of a stream that
  // does not ask for whole blocks alone (no BLOCKALIGN) also takes a part
  // block, where the coding's part blocks hold frames. START needs nothing.
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  const bool end = (fdwConvert & ACM_STREAMCONVERTF_END) != 0;
  const bool lastPart = end && (fdwConvert & ACM_STREAMCONVERTF_BLOCKALIGN) == 0;
  auto progress =
      stream->converter->Convert(pash->pbSrc, pash->cbSrcLength, pash->pbDst, pash->cbDstLength, end, lastPart);
  pash->cbSrcLengthUsed = progress.sourceUsed;
  pash->cbDstLengthUsed = progress.destinationUsed;
  pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, std::uint32_t fdwUnprepare) {
  std::shared_ptr<Stream> stream;
  if (auto answer = EnterStream("acmStreamUnprepareHeader", has, &stream)) return *answer;
  if (fdwUnprepare != 0) return MMSYSERR_INVALFLAG;
  if (!HeaderFits(pash)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(stream->mutex);
  std::vector<PreparedArea>::iterator it;
  if (MMRESULT r = FindPrepared(*stream, pash, &it); r != MMSYSERR_NOERROR) return r;
  stream->prepared.erase(it);
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamReset(HACMSTREAM has, std::uint32_t fdwReset) {
  std::shared_ptr<Stream> stream;
  if (auto answer = EnterStream("acmStreamReset", has, &stream)) return *answer;
  if (fdwReset != 0) return MMSYSERR_INVALFLAG;
  std::lock_guard lock(stream->mutex);
  stream->converter->Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, std::uint32_t fdwClose) {
  std::shared_ptr<Stream> stream;
  if (auto answer = EnterStream("acmStreamClose", has, &stream)) return *answer;
  if (fdwClose != 0) return MMSYSERR_INVALFLAG;
  {
    std::lock_guard lock(stream->mutex);
    if (!stream->prepared.empty()) return ACMERR_BUSY;
  }
  Streams().Remove(has);
  return MMSYSERR_NOERROR;
}

}  // namespace corvane::platform
