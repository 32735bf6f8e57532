// Records, enumerations, result codes and events of the cWave wave audio
// control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "corvane/platform/mmsystem.h"
#include "corvane/types.h"

namespace corvane {

// Direction of a wave device.
enum InOut : std::int32_t {
  WAVEIN = 1,
  WAVEOUT = 2,
};

enum WaveTags : std::int32_t {
  WAVE_FORMAT_UNKNOWN = 0,
  WAVE_FORMAT_PCM = 1,
};

// The control's own result codes. Every other nonzero result is a platform
// service's code, passed through: MMSYSERR_ (1 to 21), WAVERR_ (32 to 35),
// MMIOERR_ (257 to 272), the conversion streams' ACMERR_ (512 and up), and
// -1 for a failed file read.
namespace cwave_code {
inline constexpr ResultCode kCannotOpenFile = -101;
inline constexpr ResultCode kNotWaveFile = -102;
inline constexpr ResultCode kAlreadyPlaying = -201;
inline constexpr ResultCode kAlreadyRecording = -202;
// The method was called on another thread than the control's own, the
// thread that created it (and its site), and did nothing. Methods that
// give no result code throw WrongThreadError with this number instead.
inline constexpr ResultCode kWrongThread = -301;
}  // namespace cwave_code

// The platform's codes by their own names, as corvane::MMSYSERR_BADDEVICEID,
// corvane::WAVERR_BADFORMAT and so on.
using namespace platform::result_codes;

// A wave format header followed by the first ten extra format bytes. Its
// memory image is what the wave devices are given and what a format chunk's
// first 28 bytes are copied into, so the layout is fixed: little-endian,
// no padding.
#pragma pack(push, 1)
// How many bytes of a file's format chunk the control keeps and hands to a
// device: the record below and room for a format's extra bytes.
inline constexpr std::size_t kFormatChunkBytes = 50;

struct WaveFormat {
  std::int16_t wFormatTag = 0;
  std::int16_t nChannels = 0;
  std::int32_t nSamplesPerSec = 0;
  std::int32_t nAvgBytesPerSec = 0;
  std::int16_t nBlockAlign = 0;
  std::int16_t wBitsPerSample = 0;
  std::int16_t cbSize = 0;
  std::uint8_t xBytes[10] = {};
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 28);
static_assert(offsetof(WaveFormat, nChannels) == 2);
static_assert(offsetof(WaveFormat, nSamplesPerSec) == 4);
static_assert(offsetof(WaveFormat, nAvgBytesPerSec) == 8);
static_assert(offsetof(WaveFormat, nBlockAlign) == 12);
static_assert(offsetof(WaveFormat, wBitsPerSample) == 14);
static_assert(offsetof(WaveFormat, cbSize) == 16);
static_assert(offsetof(WaveFormat, xBytes) == 18);

// What GetDetailsWaveFile reports about a file.
struct WaveFileDetails {
  std::int16_t wFormatTag = 0;
  std::int16_t nChannels = 0;
  std::int32_t nSamplesPerSec = 0;
  std::int32_t nAvgBytesPerSec = 0;
  std::int16_t nBlockAlign = 0;
  std::int16_t wBitsPerSample = 0;
  std::int16_t cbSize = 0;
  std::u16string FileName;  // the part of the path after its last '/'
  std::u16string FilePath;  // the path without FileName (keeps the '/')
  std::int32_t SecondsLength = 0;
};

// What GetDetailsDevice reports about a wave device.
struct WaveDeviceDetails {
  std::u16string DeviceName;
  std::u16string DeviceDriver;  // decimal text of the driver version
  std::int16_t DeviceChannels = 0;
  std::int32_t DeviceFormat = 0;  // standard-format mask
};

// The control's events. Handlers run synchronously on the thread that runs
// the control and may call the control again. Every argument is passed by
// value or const reference.
struct cWaveEvents {
  std::function<void()> DonePlay;
  std::function<void()> DoneRecord;
  std::function<void(std::int16_t Meter)> InMeter;
  std::function<void(std::uintptr_t pBytes, std::int32_t nSize)> InBuffer;
  std::function<void(const std::u16string& FunctionName, std::int32_t ErrorNumber,
                     const std::u16string& ErrorDecription)>
      Err;
};

}  // namespace corvane
