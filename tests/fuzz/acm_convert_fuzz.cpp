// Fuzz target: hostile bytes through the conversion streams. The first
// byte picks a source coding, the second a destination; for Microsoft
// ADPCM the next 28 bytes are the record's coefficient pairs. The rest is
// converted in portions of varying size, then drained. Any bytes are a
// valid input; a crash or sanitizer report is a finding.
#include <cstdint>
#include <cstring>
#include <vector>

#include "corvane/platform/acm.h"
#include "corvane/testing/reset.h"

namespace {

namespace pf = corvane::platform;

struct Record {
  pf::WAVEFORMATEX wfx{};
  std::uint8_t extra[64]{};
};

Record Make(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t align) {
  Record r;
  r.wfx.wFormatTag = tag;
  r.wfx.nChannels = channels;
  r.wfx.nSamplesPerSec = rate;
  r.wfx.wBitsPerSample = bits;
  r.wfx.nBlockAlign = align;
  r.wfx.nAvgBytesPerSec = rate * align;
  return r;
}

Record WithFrames(Record r, std::uint16_t frames) {
  r.wfx.cbSize = 2;
  std::memcpy(r.extra, &frames, 2);
  return r;
}

Record MsAdpcm(std::uint16_t channels, std::uint16_t align, const std::uint8_t* coefficients) {
  Record r = Make(pf::WAVE_FORMAT_ADPCM, channels, 8000, 4, align);
  r.wfx.cbSize = 32;
  const std::uint16_t frames = static_cast<std::uint16_t>((align - 7 * channels) * 2 / channels + 2);
  const std::uint16_t pairs = 7;
  std::memcpy(r.extra, &frames, 2);
  std::memcpy(r.extra + 2, &pairs, 2);
  std::memcpy(r.extra + 4, coefficients, 28);
  return r;
}

Record Source(std::uint8_t pick, const std::uint8_t* coefficients) {
  switch (pick % 16) {
    case 0: return Make(pf::WAVE_FORMAT_PCM, 1, 8000, 16, 2);
    case 1: return Make(pf::WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 64, 16);
    case 2: return Make(pf::WAVE_FORMAT_MULAW, 1, 8000, 8, 1);
    case 3: return WithFrames(Make(pf::WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 256), 505);
    case 4: return WithFrames(Make(pf::WAVE_FORMAT_IMA_ADPCM, 2, 22050, 4, 1024), 1017);
    case 5: return MsAdpcm(1, 256, coefficients);
    case 6: return MsAdpcm(2, 512, coefficients);
    case 7: return WithFrames(Make(pf::WAVE_FORMAT_GSM610, 1, 8000, 0, 65), 320);
    case 8: return Make(pf::WAVE_FORMAT_G722_ADPCM, 1, 16000, 4, 1);
    case 9: return Make(pf::WAVE_FORMAT_G726_ADPCM, 1, 8000, 2, 2);
    case 10: return Make(pf::WAVE_FORMAT_G726_ADPCM, 1, 8000, 3, 3);
    case 11: return Make(pf::WAVE_FORMAT_G726_ADPCM, 1, 8000, 5, 1);
    case 12: return Make(pf::WAVE_FORMAT_G721_ADPCM, 1, 8000, 4, 4);
    case 13: return Make(pf::WAVE_FORMAT_ITU_G726_ADPCM, 1, 8000, 3, 1);
    case 14: return Make(pf::WAVE_FORMAT_ITU_G722_ADPCM, 1, 16000, 4, 1);
    default: return Make(pf::WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32, 4);
  }
}

Record Destination(std::uint8_t pick) {
  switch (pick % 6) {
    case 0: return Make(pf::WAVE_FORMAT_PCM, 1, 8000, 16, 2);
    case 1: return Make(pf::WAVE_FORMAT_PCM, 2, 44100, 16, 4);
    case 2: return WithFrames(Make(pf::WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 256), 505);
    case 3: return WithFrames(Make(pf::WAVE_FORMAT_GSM610, 1, 8000, 0, 65), 320);
    case 4: return Make(pf::WAVE_FORMAT_ALAW, 1, 8000, 8, 1);
    default: return Make(pf::WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 64, 8);
  }
}

bool Convert(pf::HACMSTREAM s, const std::uint8_t* src, std::uint32_t length, std::uint32_t flags,
             std::uint32_t* used) {
  std::uint32_t room = 0;
  if (pf::acmStreamSize(s, length == 0 ? 1 : length, &room, pf::ACM_STREAMSIZEF_SOURCE) != 0) return false;
  std::vector<std::uint8_t> out(room + 4096);
  std::vector<std::uint8_t> in(src, src + length);  // an area of exactly its size
  pf::ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = in.empty() ? nullptr : in.data();
  h.cbSrcLength = length;
  h.pbDst = out.data();
  h.cbDstLength = static_cast<std::uint32_t>(out.size());
  if (pf::acmStreamPrepareHeader(s, &h, 0) != 0) return false;
  const bool ok = pf::acmStreamConvert(s, &h, flags) == 0;
  pf::acmStreamUnprepareHeader(s, &h, 0);
  if (h.cbDstLengthUsed > h.cbDstLength || h.cbSrcLengthUsed > length) __builtin_trap();
  *used = h.cbSrcLengthUsed;
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 30) return 0;
  const Record src = Source(data[0], data + 2);
  const Record dst = Destination(data[1]);
  data += 30;
  size -= 30;
  pf::HACMSTREAM s = 0;
  if (pf::acmStreamOpen(&s, 0, &src.wfx, &dst.wfx, nullptr, 0, 0, pf::ACM_STREAMOPENF_NONREALTIME) != 0) return 0;
  std::size_t at = 0;
  for (int round = 0; at < size && round < 64; ++round) {
    // Portion sizes come from the data itself, so odd splits occur.
    const std::size_t want = 1 + (data[at] * 37u + static_cast<unsigned>(round) * 101u) % 3000u;
    const auto length = static_cast<std::uint32_t>(std::min(want, size - at));
    std::uint32_t used = 0;
    if (!Convert(s, data + at, length, pf::ACM_STREAMCONVERTF_BLOCKALIGN, &used)) break;
    at += used == 0 ? length : used;
  }
  // The end, with what is left as a part block (and the rest of the
  // data, which must not overrun the destination either).
  std::uint32_t used = 0;
  Convert(s, size > at ? data + at : nullptr, static_cast<std::uint32_t>(std::min<std::size_t>(size - at, 3000)),
          pf::ACM_STREAMCONVERTF_END, &used);
  pf::acmStreamClose(s, 0);
  return 0;
}
