#include "platform/acm/sample_layout.h"

#include <cstring>

namespace corvane::platform::acm {

namespace {

// The extra bytes of a record, which follow its 18-byte header in memory.
const std::uint8_t* ExtraBytes(const WAVEFORMATEX& format) {
  return reinterpret_cast<const std::uint8_t*>(&format) + sizeof(WAVEFORMATEX);
}

std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::optional<SampleCoding> PcmCoding(std::uint16_t bits) {
  switch (bits) {
    case 8: return SampleCoding::kUnsigned8;
    case 16: return SampleCoding::kSigned16;
    case 24: return SampleCoding::kSigned24;
    case 32: return SampleCoding::kSigned32;
    default: return std::nullopt;
  }
}

// The format tag an extensible record stands for: the first two bytes of
// its sub-format identifier, provided the rest is the standard base.
std::optional<std::uint16_t> ExtensibleTag(const WAVEFORMATEX& format, std::uint16_t* validBits) {
  if (format.cbSize < 22) return std::nullopt;
  const std::uint8_t* extra = ExtraBytes(format);
  *validBits = ReadU16(extra);
  static constexpr std::uint8_t kBaseTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  const std::uint8_t* guid = extra + 6;
  if (std::memcmp(guid + 2, kBaseTail, sizeof kBaseTail) != 0) return std::nullopt;
  return ReadU16(guid);
}

std::optional<SampleLayout> ReadImaAdpcm(const WAVEFORMATEX& format, SampleLayout layout) {
  // Each block starts with a 4-byte header per channel (first sample and
  // step index), then groups of 8 codes per channel in 4-byte words.
  if (format.wBitsPerSample != 4) return std::nullopt;
  const std::uint32_t headerBytes = 4u * static_cast<std::uint32_t>(layout.channels);
  if (format.nBlockAlign <= headerBytes || (format.nBlockAlign - headerBytes) % headerBytes != 0)
    return std::nullopt;
  const std::uint32_t fromAlign = (format.nBlockAlign - headerBytes) * 2 / static_cast<std::uint32_t>(layout.channels) + 1;
  std::uint32_t frames = fromAlign;
  if (format.cbSize >= 2) {
    frames = ReadU16(ExtraBytes(format));
    // The samples per block and the block size must agree: the block's code
    // words hold the samples after the header's, padded to a whole group of
    // 8 per channel at most.
    if (frames == 0 || frames > fromAlign) return std::nullopt;
    const std::uint32_t groups = (frames - 1 + 7) / 8;
    if (groups * headerBytes != format.nBlockAlign - headerBytes) return std::nullopt;
  }
  layout.coding = SampleCoding::kImaAdpcm;
  layout.blockAlign = format.nBlockAlign;
  layout.framesPerBlock = frames;
  return layout;
}

std::optional<SampleLayout> ReadMsAdpcm(const WAVEFORMATEX& format, SampleLayout layout) {
  // Each block starts with a 7-byte header per channel (predictor, delta
  // and two samples), then one 4-bit code per sample, two to a byte. The
  // record carries the samples per block and the coefficient pairs.
  if (format.wBitsPerSample != 4 || layout.channels > 2 || format.cbSize < 4) return std::nullopt;
  const std::uint32_t ch = static_cast<std::uint32_t>(layout.channels);
  const std::uint32_t headerBytes = 7u * ch;
  if (format.nBlockAlign <= headerBytes) return std::nullopt;
  const std::uint8_t* extra = ExtraBytes(format);
  const std::uint32_t frames = ReadU16(extra);
  const std::uint32_t pairs = ReadU16(extra + 2);
  // Two samples in the header, the rest as codes filling the block.
  if (frames < 2 || (frames - 2) * ch != (format.nBlockAlign - headerBytes) * 2) return std::nullopt;
  if (pairs == 0 || pairs > 256 || format.cbSize < 4 + 4 * pairs) return std::nullopt;
  layout.coefficients.reserve(pairs);
  for (std::uint32_t i = 0; i < pairs; ++i) {
    const std::uint8_t* p = extra + 4 + 4 * i;
    layout.coefficients.emplace_back(static_cast<std::int16_t>(ReadU16(p)), static_cast<std::int16_t>(ReadU16(p + 2)));
  }
  layout.coding = SampleCoding::kMsAdpcm;
  layout.blockAlign = format.nBlockAlign;
  layout.framesPerBlock = frames;
  return layout;
}

std::optional<SampleLayout> ReadGsm610(const WAVEFORMATEX& format, SampleLayout layout) {
  // The WAV49 layout: two 160-sample frames packed in 65 bytes, 8 kHz mono.
  if (layout.channels != 1 || layout.rate != 8000 || format.nBlockAlign != 65) return std::nullopt;
  if (format.cbSize >= 2 && ReadU16(ExtraBytes(format)) != 320) return std::nullopt;
  layout.coding = SampleCoding::kGsm610;
  layout.blockAlign = 65;
  layout.framesPerBlock = 320;
  return layout;
}

std::optional<SampleLayout> ReadG722(const WAVEFORMATEX& format, SampleLayout layout) {
  // 64 kbit/s only: each byte codes two 16 kHz samples (a low and a high
  // band code).
  if (layout.channels != 1 || layout.rate != 16000 || format.nBlockAlign != 1) return std::nullopt;
  if (format.wBitsPerSample != 4 && format.wBitsPerSample != 8) return std::nullopt;
  layout.coding = SampleCoding::kG722;
  layout.blockAlign = 1;
  layout.framesPerBlock = 2;
  return layout;
}

enum class G726Tag { kOnly32k, kAnyRate, kFromHighBit };

std::optional<SampleLayout> ReadG726(const WAVEFORMATEX& format, SampleLayout layout, G726Tag tag) {
  // 8 kHz mono, wBitsPerSample bits per code (2 to 5 for 16 to 40 kbit/s),
  // one bit stream through the bytes: a group of 8 codes takes as many
  // bytes as a code has bits. The registered tags pack each byte from its
  // low bit; the tag ffmpeg writes packs it from its high bit, as ffmpeg
  // does.
  const int bits = format.wBitsPerSample;
  if (layout.channels != 1 || layout.rate != 8000 || bits < 2 || bits > 5 ||
      (tag == G726Tag::kOnly32k && bits != 4))
    return std::nullopt;
  // Writers put one byte or one whole group of 8 codes as block size.
  if (format.nBlockAlign != 1 && format.nBlockAlign != bits) return std::nullopt;
  layout.coding = SampleCoding::kG726;
  layout.codeBits = bits;
  layout.codesFromHighBit = tag == G726Tag::kFromHighBit;
  layout.blockAlign = static_cast<std::uint32_t>(bits);
  layout.recordBlockAlign = format.nBlockAlign;
  layout.framesPerBlock = 8;
  return layout;
}

std::optional<SampleLayout> ReadLayout(const WAVEFORMATEX& format) {
  SampleLayout layout;
  layout.channels = format.nChannels;
  layout.rate = format.nSamplesPerSec;
  if (layout.channels < 1 || layout.channels > kMaxChannels) return std::nullopt;
  if (layout.rate < kMinRate || layout.rate > kMaxRate) return std::nullopt;

  std::uint16_t tag = format.wFormatTag;
  std::uint16_t validBits = format.wBitsPerSample;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    auto sub = ExtensibleTag(format, &validBits);
    if (!sub || (*sub != WAVE_FORMAT_PCM && *sub != WAVE_FORMAT_IEEE_FLOAT)) return std::nullopt;
    // Samples with fewer valid bits than their container are read as the
    // container's width; their low bits are zero by the format's rules.
    if (validBits == 0 || validBits > format.wBitsPerSample) return std::nullopt;
    tag = *sub;
  }

  std::optional<SampleCoding> coding;
  switch (tag) {
    case WAVE_FORMAT_PCM: coding = PcmCoding(format.wBitsPerSample); break;
    case WAVE_FORMAT_IEEE_FLOAT:
      if (format.wBitsPerSample == 32) coding = SampleCoding::kFloat32;
      if (format.wBitsPerSample == 64) coding = SampleCoding::kFloat64;
      break;
    case WAVE_FORMAT_MULAW:
      if (format.wBitsPerSample == 8) coding = SampleCoding::kMuLaw;
      break;
    case WAVE_FORMAT_ALAW:
      if (format.wBitsPerSample == 8) coding = SampleCoding::kALaw;
      break;
    case WAVE_FORMAT_IMA_ADPCM: return ReadImaAdpcm(format, layout);
    case WAVE_FORMAT_ADPCM: return ReadMsAdpcm(format, layout);
    case WAVE_FORMAT_GSM610: return ReadGsm610(format, layout);
    case WAVE_FORMAT_G722_ADPCM:
    case WAVE_FORMAT_ITU_G722_ADPCM: return ReadG722(format, layout);
    case WAVE_FORMAT_G726_ADPCM: return ReadG726(format, layout, G726Tag::kAnyRate);
    case WAVE_FORMAT_G721_ADPCM: return ReadG726(format, layout, G726Tag::kOnly32k);
    case WAVE_FORMAT_ITU_G726_ADPCM: return ReadG726(format, layout, G726Tag::kFromHighBit);
    default: break;
  }
  if (!coding) return std::nullopt;
  const std::uint32_t frameBytes = static_cast<std::uint32_t>(layout.channels) * format.wBitsPerSample / 8u;
  if (format.nBlockAlign != frameBytes) return std::nullopt;
  layout.coding = *coding;
  layout.blockAlign = frameBytes;
  layout.framesPerBlock = 1;
  return layout;
}

}  // namespace

std::optional<SampleLayout> ReadSampleLayout(const WAVEFORMATEX& format) {
  auto layout = ReadLayout(format);
  if (layout && layout->recordBlockAlign == 0) layout->recordBlockAlign = layout->blockAlign;
  return layout;
}

}  // namespace corvane::platform::acm
