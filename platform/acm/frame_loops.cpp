/*
 * Converts runs of interleaved frames between a sample coding and the working form, changing the
 * channel count on the way. WorkChannels settles the count used in between, and DecodeLoopFor and
 * EncodeLoopFor map a coding known at run time to a template instance, so that choice is made once
 * and not per sample. Mixing down happens while decoding and mono is doubled while encoding, and
 * the loops rely on WorkChannels for the channel pairs they meet.
 */
#include "platform/acm/frame_loops.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/acm/sample_codec.h"

namespace corvane::platform::acm {

namespace {

// Two 16-bit samples can add up to 65534, past the 16-bit range, so integer sums are kept in 32
// bits.
template <typename T>
using Accumulator = std::conditional_t<std::is_same_v<T, float>, float, std::int32_t>;

// 16-bit stereo to 16-bit mono, the mean of each pair rounded down, for a
// source and a working area apart: eight frames at a time where the
// machine has 128-bit integer vectors (each pair summed exactly in 32 bits,
// halved and packed back, the same values as one at a time).
void MixStereo16(const std::uint8_t* __restrict src, std::size_t frames, std::uint8_t* __restrict out) {
  std::size_t f = 0;
#if defined(__SSE2__)
  const __m128i ones = _mm_set1_epi16(1);
  // Each unaligned load takes four frames, and multiplying by ones adds every left sample to its
  // right one. The pack saturates, but a mean of 16-bit values is in range already. Of 19 frames,
  // 16 go through here and 3 through the loop below.
  for (; f + 8 <= frames; f += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * f));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * f + 16));
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(a, ones), 1);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(b, ones), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f), _mm_packs_epi32(lo, hi));
  }
#endif
  for (; f < frames; ++f) {
    std::int16_t left, right;
    std::memcpy(&left, src + 4 * f, 2);
    std::memcpy(&right, src + 4 * f + 2, 2);
    const auto mean = static_cast<std::int16_t>((std::int32_t{left} + std::int32_t{right}) >> 1);
    std::memcpy(out + 2 * f, &mean, 2);
  }
}

// Equal channel counts pass through sample by sample. Otherwise WorkChannels has made w 1 or 2 and
// smaller than cs, and each frame is averaged, with all its samples read before the result is
// stored.
template <SampleCoding C, typename T>
void DecodeFrames(const std::uint8_t* src, std::size_t frames, int cs, int w, std::uint8_t* out) {
  constexpr std::size_t kIn = SampleBytes(C);
  constexpr std::size_t kOut = sizeof(T);
  using Acc = Accumulator<T>;
  const std::int16_t* table = ExpansionTable<C>();
  if (w == cs) {
    if constexpr (C == SampleCoding::kSigned16 && std::is_same_v<T, std::int16_t>) {
      // Samples already in the working form: a plain copy (of nothing
      // when there are no frames, which may come with no buffers at all).
      if (frames != 0) std::memmove(out, src, frames * static_cast<std::size_t>(cs) * kIn);
      return;
    }
    const std::size_t n = frames * static_cast<std::size_t>(cs);
    for (std::size_t i = 0; i < n; ++i) StoreAs<T>(out + i * kOut, ReadSample<C, T>(src + i * kIn, table));
    return;
  }
  const std::size_t frameIn = kIn * static_cast<std::size_t>(cs);
  if (w == 1 && cs == 2) {
    if constexpr (C == SampleCoding::kSigned16 && std::is_same_v<T, std::int16_t>) {
      // (A conversion in place takes the general loop below.)
      if (out + 2 * frames <= src || src + 4 * frames <= out) {
        // The areas are apart here, with 2 bytes out and 4 bytes in per frame, as the __restrict
        // pointers of MixStereo16 require.
        MixStereo16(src, frames, out);
        return;
      }
    }
    // The integer mean is a shift, which rounds down as MixStereo16 does, so both paths agree: a
    // sum of -3 gives -2.
    for (std::size_t f = 0; f < frames; ++f) {
      const std::uint8_t* p = src + f * frameIn;
      const Acc sum = static_cast<Acc>(ReadSample<C, T>(p, table)) + static_cast<Acc>(ReadSample<C, T>(p + kIn, table));
      if constexpr (std::is_same_v<T, float>)
        StoreAs<T>(out + f * kOut, sum * 0.5f);
      else
        StoreAs<T>(out + f * kOut, static_cast<T>(sum >> 1));
    }
    return;
  }
  if (w == 1) {
    for (std::size_t f = 0; f < frames; ++f) {
      const std::uint8_t* p = src + f * frameIn;
      Acc sum = 0;
      for (int c = 0; c < cs; ++c) sum += static_cast<Acc>(ReadSample<C, T>(p + static_cast<std::size_t>(c) * kIn, table));
      // Integer division rounds towards zero, unlike the shift for stereo: three samples that sum
      // to -5 give -1.
      StoreAs<T>(out + f * kOut, static_cast<T>(sum / static_cast<Acc>(cs)));
    }
    return;
  }
  // More than two channels to stereo.
  const Acc left = static_cast<Acc>((cs + 1) / 2), right = static_cast<Acc>(cs / 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* p = src + f * frameIn;
    Acc sum[2] = {0, 0};
    for (int c = 0; c < cs; ++c) sum[c & 1] += static_cast<Acc>(ReadSample<C, T>(p + static_cast<std::size_t>(c) * kIn, table));
    StoreAs<T>(out + f * 2 * kOut, static_cast<T>(sum[0] / left));
    StoreAs<T>(out + (f * 2 + 1) * kOut, static_cast<T>(sum[1] / right));
  }
}

template <SampleCoding C, typename T>
void EncodeFrames(const std::uint8_t* work, std::size_t frames, int w, int cd, std::uint8_t* out) {
  constexpr std::size_t kIn = sizeof(T);
  constexpr std::size_t kOut = SampleBytes(C);
  if (w == cd) {
    const std::size_t n = frames * static_cast<std::size_t>(w);
    if constexpr (C == SampleCoding::kSigned16 && std::is_same_v<T, std::int16_t>) {
      if (n != 0) std::memmove(out, work, n * kIn);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) WriteSample<C, T>(out + i * kOut, LoadAs<T>(work + i * kIn));
    return;
  }
  // Mono spread to stereo.
  for (std::size_t f = 0; f < frames; ++f) {
    // Only mono work with a stereo destination gets here, the one channel change WorkChannels
    // leaves to encoding.
    const T v = LoadAs<T>(work + f * kIn);
    WriteSample<C, T>(out + 2 * f * kOut, v);
    WriteSample<C, T>(out + (2 * f + 1) * kOut, v);
  }
}

template <typename T>
Converter::DecodeFn DecodeFor(SampleCoding coding) {
  switch (coding) {
    case SampleCoding::kUnsigned8: return &DecodeFrames<SampleCoding::kUnsigned8, T>;
    case SampleCoding::kSigned16: return &DecodeFrames<SampleCoding::kSigned16, T>;
    case SampleCoding::kSigned24: return &DecodeFrames<SampleCoding::kSigned24, T>;
    case SampleCoding::kSigned32: return &DecodeFrames<SampleCoding::kSigned32, T>;
    case SampleCoding::kFloat32: return &DecodeFrames<SampleCoding::kFloat32, T>;
    case SampleCoding::kFloat64: return &DecodeFrames<SampleCoding::kFloat64, T>;
    case SampleCoding::kMuLaw: return &DecodeFrames<SampleCoding::kMuLaw, T>;
    case SampleCoding::kALaw: return &DecodeFrames<SampleCoding::kALaw, T>;
    // Converter asks for kSigned16 in place of a block coding, and Create gives up on a nullptr
    // loop.
    default: return nullptr;  // block codings
  }
  return nullptr;
}

template <typename T>
Converter::EncodeFn EncodeFor(SampleCoding coding) {
  switch (coding) {
    case SampleCoding::kUnsigned8: return &EncodeFrames<SampleCoding::kUnsigned8, T>;
    case SampleCoding::kSigned16: return &EncodeFrames<SampleCoding::kSigned16, T>;
    case SampleCoding::kSigned24: return &EncodeFrames<SampleCoding::kSigned24, T>;
    case SampleCoding::kSigned32: return &EncodeFrames<SampleCoding::kSigned32, T>;
    case SampleCoding::kFloat32: return &EncodeFrames<SampleCoding::kFloat32, T>;
    case SampleCoding::kFloat64: return &EncodeFrames<SampleCoding::kFloat64, T>;
    case SampleCoding::kMuLaw: return &EncodeFrames<SampleCoding::kMuLaw, T>;
    case SampleCoding::kALaw: return &EncodeFrames<SampleCoding::kALaw, T>;
    default: return nullptr;  // block codings
  }
  return nullptr;
}

}  // namespace

// Six channels to stereo work in 2, mono to stereo in 1, and stereo to six gives 0, which
// CanConvertLayouts refuses. Mono bound for stereo is thus resampled as one channel.
int WorkChannels(int sourceChannels, int destChannels) {
  if (sourceChannels == destChannels) return sourceChannels;
  if (destChannels == 1) return 1;
  if (destChannels == 2) return sourceChannels == 1 ? 1 : 2;
  return 0;
}

Converter::DecodeFn DecodeLoopFor(SampleCoding coding, bool workFloat) {
  return workFloat ? DecodeFor<float>(coding) : DecodeFor<std::int16_t>(coding);
}

// Needs the same workFloat as DecodeLoopFor, since the loops pass working samples as raw bytes and
// cannot tell one type from the other.
Converter::EncodeFn EncodeLoopFor(SampleCoding coding, bool workFloat) {
  return workFloat ? EncodeFor<float>(coding) : EncodeFor<std::int16_t>(coding);
}

}  // namespace corvane::platform::acm
