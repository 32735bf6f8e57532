// Reading and writing one sample of each coding, as a 16-bit integer or as
// a float of full scale +-1.0. Values are stored with memcpy so the byte
// areas need no alignment.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/acm/sample_layout.h"

namespace corvane::platform::acm {

// G.711 expansion tables, built once from the codec library.
const std::int16_t* MuLawToLinearTable();
const std::int16_t* ALawToLinearTable();
std::uint8_t LinearToMuLaw(std::int16_t v);
std::uint8_t LinearToALaw(std::int16_t v);

inline std::int16_t ClampToInt16(std::int32_t v) {
  return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// A float of the source scaled to 16 bits, with NaN read as silence and
// out-of-range values clipped.
inline std::int16_t FloatToInt16(float f) {
  if (!(f == f)) return 0;
  const float scaled = f * 32768.0f;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(std::lrintf(scaled));
}

// A double sample as a float; NaN stays NaN (read as silence later) and
// values beyond the float range clip instead of becoming infinite.
inline float NarrowDouble(double d) {
  if (!(d == d)) return static_cast<float>(d);
  return static_cast<float>(std::clamp(d, -2.0, 2.0));
}

inline float SanitizeFloat(float f) {
  if (!(f == f)) return 0.0f;
  return f > 1.0f ? 1.0f : (f < -1.0f ? -1.0f : f);
}

template <typename T>
inline T LoadAs(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void StoreAs(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The expansion table a coding reads through (G.711), else nullptr. Loops
// fetch it once and hand it to ReadSample.
template <SampleCoding C>
inline const std::int16_t* ExpansionTable() {
  if constexpr (C == SampleCoding::kMuLaw) return MuLawToLinearTable();
  if constexpr (C == SampleCoding::kALaw) return ALawToLinearTable();
  return nullptr;
}

// One sample of coding C at p, as type T (std::int16_t or float).
template <SampleCoding C, typename T>
inline T ReadSample(const std::uint8_t* p, [[maybe_unused]] const std::int16_t* table) {
  if constexpr (std::is_same_v<T, std::int16_t>) {
    if constexpr (C == SampleCoding::kUnsigned8) return static_cast<std::int16_t>((p[0] - 128) * 256);
    if constexpr (C == SampleCoding::kSigned16) return LoadAs<std::int16_t>(p);
    if constexpr (C == SampleCoding::kSigned24) return LoadAs<std::int16_t>(p + 1);
    if constexpr (C == SampleCoding::kSigned32) return LoadAs<std::int16_t>(p + 2);
    if constexpr (C == SampleCoding::kFloat32) return FloatToInt16(LoadAs<float>(p));
    if constexpr (C == SampleCoding::kFloat64) return FloatToInt16(NarrowDouble(LoadAs<double>(p)));
    if constexpr (C == SampleCoding::kMuLaw) return table[p[0]];
    if constexpr (C == SampleCoding::kALaw) return table[p[0]];
  } else {
    if constexpr (C == SampleCoding::kUnsigned8) return static_cast<float>(p[0] - 128) * (1.0f / 128.0f);
    if constexpr (C == SampleCoding::kSigned16) return LoadAs<std::int16_t>(p) * (1.0f / 32768.0f);
    if constexpr (C == SampleCoding::kSigned24) {
      const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                       static_cast<std::uint32_t>(p[1]) << 16 |
                                                       static_cast<std::uint32_t>(p[2]) << 24);
      return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
    if constexpr (C == SampleCoding::kSigned32)
      return static_cast<float>(LoadAs<std::int32_t>(p)) * (1.0f / 2147483648.0f);
    if constexpr (C == SampleCoding::kFloat32) return SanitizeFloat(LoadAs<float>(p));
    if constexpr (C == SampleCoding::kFloat64) return SanitizeFloat(NarrowDouble(LoadAs<double>(p)));
    if constexpr (C == SampleCoding::kMuLaw) return table[p[0]] * (1.0f / 32768.0f);
    if constexpr (C == SampleCoding::kALaw) return table[p[0]] * (1.0f / 32768.0f);
  }
}

// Writes v as one sample of coding C at p.
template <SampleCoding C, typename T>
inline void WriteSample(std::uint8_t* p, T v) {
  if constexpr (std::is_same_v<T, std::int16_t>) {
    if constexpr (C == SampleCoding::kUnsigned8) p[0] = static_cast<std::uint8_t>((v >> 8) + 128);
    if constexpr (C == SampleCoding::kSigned16) StoreAs(p, v);
    if constexpr (C == SampleCoding::kSigned24) {
      p[0] = 0;
      StoreAs(p + 1, v);
    }
    if constexpr (C == SampleCoding::kSigned32) StoreAs(p, static_cast<std::int32_t>(v) * 65536);
    if constexpr (C == SampleCoding::kFloat32) StoreAs(p, v * (1.0f / 32768.0f));
    if constexpr (C == SampleCoding::kFloat64) StoreAs(p, v * (1.0 / 32768.0));
    if constexpr (C == SampleCoding::kMuLaw) p[0] = LinearToMuLaw(v);
    if constexpr (C == SampleCoding::kALaw) p[0] = LinearToALaw(v);
  } else {
    const float f = SanitizeFloat(v);
    if constexpr (C == SampleCoding::kUnsigned8)
      p[0] = static_cast<std::uint8_t>(std::clamp(std::lrintf(f * 128.0f), -128L, 127L) + 128);
    if constexpr (C == SampleCoding::kSigned16) StoreAs(p, FloatToInt16(f));
    if constexpr (C == SampleCoding::kSigned24) {
      const double scaled = std::clamp(std::nearbyint(static_cast<double>(f) * 8388608.0), -8388608.0, 8388607.0);
      const std::int32_t s = static_cast<std::int32_t>(scaled);
      p[0] = static_cast<std::uint8_t>(s & 0xFF);
      p[1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
      p[2] = static_cast<std::uint8_t>((s >> 16) & 0xFF);
    }
    if constexpr (C == SampleCoding::kSigned32) {
      const double scaled =
          std::clamp(std::nearbyint(static_cast<double>(f) * 2147483648.0), -2147483648.0, 2147483647.0);
      StoreAs(p, static_cast<std::int32_t>(scaled));
    }
    if constexpr (C == SampleCoding::kFloat32) StoreAs(p, f);
    if constexpr (C == SampleCoding::kFloat64) StoreAs(p, static_cast<double>(f));
    if constexpr (C == SampleCoding::kMuLaw) p[0] = LinearToMuLaw(FloatToInt16(f));
    if constexpr (C == SampleCoding::kALaw) p[0] = LinearToALaw(FloatToInt16(f));
  }
}

// Bytes one sample of a non-block coding takes.
constexpr std::uint32_t SampleBytes(SampleCoding c) {
  switch (c) {
    case SampleCoding::kSigned16: return 2;
    case SampleCoding::kSigned24: return 3;
    case SampleCoding::kSigned32:
    case SampleCoding::kFloat32: return 4;
    case SampleCoding::kFloat64: return 8;
    default: return 1;
  }
}

}  // namespace corvane::platform::acm
