// The analysis conversion: every recorded block is also converted into
// 8 kHz 16-bit mono, for the meter and the InBuffer event.
#include "corvane/arith.h"
#include "corvane/cwave.h"
#include "corvane/platform/acm.h"
#include "corvane/platform/memory.h"
#include "wave/device_format.h"
#include "wave/handler_guard.h"
#include "wave/locked_block.h"

namespace corvane {

namespace {
// The stream header size the control passes: it covers every field the
// calls use.
constexpr std::uint32_t kStreamHeaderSize = 88;
static_assert(kStreamHeaderSize >= platform::kAcmStreamHeaderMinSize);
}  // namespace

ResultCode cWave::ACMOpen(platform::HACMSTREAM& stream, const WaveFormat& source, const WaveFormat& destination) {
  const DeviceFormat from(&source, sizeof source);
  const DeviceFormat to(&destination, sizeof destination);
  platform::HACMSTREAM opened = 0;
  const platform::MMRESULT r = platform::acmStreamOpen(&opened, 0, from.get(), to.get(), nullptr, 0, 0,
                                                       platform::ACM_STREAMOPENF_NONREALTIME);
  if (r != 0) return static_cast<ResultCode>(r);
  stream = opened;
  return 0;
}

ResultCode cWave::ACMClose(platform::HACMSTREAM stream) {
  const platform::MMRESULT reset = platform::acmStreamReset(stream, 0);
  const platform::MMRESULT close = platform::acmStreamClose(stream, 0);
  return static_cast<ResultCode>(close != 0 ? close : reset);
}

ResultCode cWave::acmConverIn(platform::HACMSTREAM stream, char* source, std::uint32_t sourceLength, int block,
                              char*& converted, std::uint32_t& convertedSize) {
  using namespace platform;
  const HandlerGuard guard(g_Alive, g_StopCount);
  ResultCode result = 0;
  std::uint32_t estimate = 0;
  if (MMRESULT r = acmStreamSize(stream, sourceLength, &estimate, ACM_STREAMSIZEF_SOURCE)) {
    estimate = 0;
    RaiseErrLastError("acmConverIn:acmStreamSize", static_cast<std::int32_t>(r), GetLastError());
    if (!guard.Holds()) return static_cast<ResultCode>(r);
    result = static_cast<ResultCode>(r);
  }

  // A block left from a conversion whose meter step never ran goes first.
  ReleaseConvertedBlock(block);
  g_hMemACMIn[block] = MemAlloc(estimate);
  converted = g_hMemACMIn[block] != 0 ? static_cast<char*>(MemLock(g_hMemACMIn[block])) : nullptr;
  // Without a block there are no bytes to report.
  if (converted == nullptr) estimate = 0;

  ACMSTREAMHEADER header{};
  header.cbStruct = kStreamHeaderSize;
  header.pbSrc = reinterpret_cast<std::uint8_t*>(source);
  header.cbSrcLength = sourceLength;
  header.pbDst = reinterpret_cast<std::uint8_t*>(converted);
  header.cbDstLength = estimate;

  // Each step is tried whatever the one before did; the result is the code
  // of the last that failed.
  const auto step = [&](MMRESULT r, const char* name) {
    if (r == 0) return true;
    RaiseErrLastError(name, static_cast<std::int32_t>(r), GetLastError());
    result = static_cast<ResultCode>(r);
    return guard.Holds();
  };
  if (!step(acmStreamPrepareHeader(stream, &header, 0), "acmConverIn:acmStreamPrepareHeader")) return result;
  if (!step(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN), "acmConverIn:acmStreamConvert"))
    return result;
  if (!step(acmStreamUnprepareHeader(stream, &header, 0), "acmConverIn:acmStreamUnprepareHeader")) return result;
  // The size reported is the estimate: bytes past the converted samples
  // stay zero.
  convertedSize = estimate;
  return result;
}

ResultCode cWave::OpenVisIn() {
  using namespace platform;
  if (g_VisOpen) return 0;
  g_FormatVis = WaveFormat{};
  g_FormatVis.wFormatTag = corvane::WAVE_FORMAT_PCM;
  g_FormatVis.nChannels = 1;
  g_FormatVis.nSamplesPerSec = 8000;
  g_FormatVis.nBlockAlign = arith::RoundToInt16(16 / 8.0);
  g_FormatVis.nAvgBytesPerSec = arith::Mul(g_FormatVis.nBlockAlign, 8000);
  g_FormatVis.wBitsPerSample = 16;
  if (ResultCode r = ACMOpen(g_hACMStreamVis, g_FormatIn, g_FormatVis)) {
    RaiseErrLastError("OpenVisIn:acmConverIn:Can't open selected formats", r, GetLastError());
    return r;
  }
  std::uint32_t size = 0;
  if (MMRESULT r = acmStreamSize(g_hACMStreamVis, static_cast<std::uint32_t>(g_BufferSizeIn), &size,
                                 ACM_STREAMSIZEF_SOURCE)) {
    const std::uint32_t lastError = GetLastError();
    // The stream is of no use without its sizes: it goes at once.
    ACMClose(g_hACMStreamVis);
    RaiseErrLastError("OpenVisIn:acmStreamSize:", static_cast<std::int32_t>(r), lastError);
    return static_cast<ResultCode>(r);
  }
  g_VisOpen = true;
  return 0;
}

ResultCode cWave::CloseVisIn() {
  if (g_VisOpen) {
    g_VisOpen = false;
    ACMClose(g_hACMStreamVis);
  }
  return 0;
}

void cWave::ReleaseConvertedBlock(int block) {
  ReleaseLockedBlock(g_hMemACMIn[block], hdrACMIn[block].lpData);
  hdrACMIn[block].dwBytesRecorded = 0;
}

}  // namespace corvane
