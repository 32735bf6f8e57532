// Helpers for the conversion stream tests: format records and one block
// converted the way the wave control does it (size, prepare, convert,
// unprepare).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "corvane/platform/acm.h"

namespace corvane::testing {

// A format record followed by room for extra bytes.
struct FormatRecord {
  platform::WAVEFORMATEX wfx{};
  // Bytes need no alignment, so this array starts right where wfx ends, and a reader that goes
  // cbSize bytes past the header lands here. The 32 bytes are just what MsAdpcm fills.
  std::uint8_t extra[32]{};
  const platform::WAVEFORMATEX* get() const { return &wfx; }
};

// Block size and byte rate follow from whole bytes per frame: 2 channels of 16 bits give 4 bytes,
// and 88200 or so times that per second at higher rates. With 4-bit mono the division yields 0, so
// the ADPCM builders overwrite both fields; cbSize stays 0 until a builder sets it.
inline FormatRecord Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  FormatRecord f;
  f.wfx.wFormatTag = tag;
  f.wfx.nChannels = channels;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.wBitsPerSample = bits;
  f.wfx.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.wfx.nAvgBytesPerSec = rate * f.wfx.nBlockAlign;
  return f;
}

inline FormatRecord Pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  return Format(platform::WAVE_FORMAT_PCM, channels, rate, bits);
}

// The analysis format: 8000 samples per second, 16-bit, mono.
inline FormatRecord Analysis() { return Pcm(1, 8000, 16); }

inline FormatRecord ImaAdpcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign) {
  FormatRecord f = Format(platform::WAVE_FORMAT_IMA_ADPCM, channels, rate, 4);
  f.wfx.nBlockAlign = blockAlign;
  f.wfx.cbSize = 2;
  // Each channel has a 4-byte header that carries its first sample, then two 4-bit codes per byte:
  // 256 bytes mono give 252 * 2 + 1 = 505 frames, 16 bytes stereo give 8 * 2 / 2 + 1 = 9.
  // blockAlign must cover the headers.
  const std::uint16_t frames = static_cast<std::uint16_t>((blockAlign - 4 * channels) * 2 / channels + 1);
  std::memcpy(f.extra, &frames, 2);
  f.wfx.nAvgBytesPerSec = rate * blockAlign / frames;
  return f;
}

// Microsoft ADPCM with the seven standard coefficient pairs.
inline FormatRecord MsAdpcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t blockAlign) {
  FormatRecord f = Format(platform::WAVE_FORMAT_ADPCM, channels, rate, 4);
  f.wfx.nBlockAlign = blockAlign;
  f.wfx.cbSize = 32;
  // The header takes 7 bytes per channel and holds two samples, so 256 bytes mono give 249 * 2 + 2
  // = 500 frames.
  const std::uint16_t frames = static_cast<std::uint16_t>((blockAlign - 7 * channels) * 2 / channels + 2);
  // Sixteen 16-bit values fill the 32 bytes announced in cbSize: frames per block, the number of
  // pairs, then the pairs themselves.
  const std::int16_t extra[16] = {static_cast<std::int16_t>(frames), 7, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0,
                                  460, -208, 392, -232};
  std::memcpy(f.extra, extra, sizeof extra);
  f.wfx.nAvgBytesPerSec = rate * blockAlign / frames;
  return f;
}

// GSM 06.10 in the WAV49 layout, 8 kHz mono.
inline FormatRecord Gsm610() {
  FormatRecord f = Format(platform::WAVE_FORMAT_GSM610, 1, 8000, 0);
  f.wfx.nBlockAlign = 65;
  // 8000 frames per second in blocks of 320 frames and 65 bytes: 8000 * 65 / 320 = 1625.
  f.wfx.nAvgBytesPerSec = 1625;
  f.wfx.cbSize = 2;
  const std::uint16_t frames = 320;
  std::memcpy(f.extra, &frames, 2);
  return f;
}

class StreamUnderTest {
 public:
  StreamUnderTest(const FormatRecord& src, const FormatRecord& dst) {
    // The result is kept rather than checked, so each test decides what to expect of the open.
    result_ = platform::acmStreamOpen(&handle_, 0, src.get(), dst.get(), nullptr, 0, 0,
                                      platform::ACM_STREAMOPENF_NONREALTIME);
  }
  ~StreamUnderTest() {
    if (handle_) {
      EXPECT_EQ(platform::acmStreamClose(handle_, 0), 0u);
    }
  }
  platform::MMRESULT openResult() const { return result_; }
  platform::HACMSTREAM handle() const { return handle_; }

  // Converts one block into a destination of the size the stream
  // estimates (or of destinationSize bytes); returns the bytes produced,
  // and when asked the whole destination and the source bytes used.
  std::vector<std::uint8_t> Convert(std::vector<std::uint8_t> src, std::uint32_t flags = platform::ACM_STREAMCONVERTF_BLOCKALIGN,
                                    std::vector<std::uint8_t>* whole = nullptr, std::uint32_t* used = nullptr,
                                    std::uint32_t destinationSize = 0) {
    std::uint32_t size = destinationSize;
    // Zero means "ask the stream", so a destination of zero bytes cannot be requested directly.
    if (size == 0) {
      EXPECT_EQ(platform::acmStreamSize(handle_, static_cast<std::uint32_t>(src.size()), &size,
                                        platform::ACM_STREAMSIZEF_SOURCE), 0u);
    }
    // Zero-filled, so bytes the conversion leaves alone show up as zeros in `whole`.
    std::vector<std::uint8_t> dst(size);
    platform::ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = src.data();
    h.cbSrcLength = static_cast<std::uint32_t>(src.size());
    h.pbDst = dst.data();
    h.cbDstLength = size;
    // These checks are EXPECT because ASSERT cannot be used in a function that returns a value;
    // after a failure the remaining steps still run.
    EXPECT_EQ(platform::acmStreamPrepareHeader(handle_, &h, 0), 0u);
    EXPECT_EQ(platform::acmStreamConvert(handle_, &h, flags), 0u);
    EXPECT_EQ(platform::acmStreamUnprepareHeader(handle_, &h, 0), 0u);
    EXPECT_LE(h.cbDstLengthUsed, size);
    if (used) *used = h.cbSrcLengthUsed;
    // Must come before the resize, which cuts dst down to the bytes produced.
    if (whole) *whole = dst;
    dst.resize(h.cbDstLengthUsed);
    return dst;
  }

 private:
  platform::HACMSTREAM handle_ = 0;
  platform::MMRESULT result_;
};

template <typename T>
std::vector<std::uint8_t> Bytes(const std::vector<T>& samples) {
  std::vector<std::uint8_t> out(samples.size() * sizeof(T));
  // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
  if (!out.empty()) std::memcpy(out.data(), samples.data(), out.size());
  return out;
}

inline std::vector<std::int16_t> Int16s(const std::vector<std::uint8_t>& bytes) {
  // An odd last byte is dropped: 5 bytes give 2 samples, and the copy takes 4 bytes.
  std::vector<std::int16_t> out(bytes.size() / 2);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

}  // namespace corvane::testing
