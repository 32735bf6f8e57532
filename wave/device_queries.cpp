// Questions about the wave devices that use none of them: counts,
// capabilities and whether a format would be accepted.
#include <cstring>
#include <string>

#include "corvane/cwave.h"
#include "corvane/platform/wave_device.h"
#include "corvane/text.h"
#include "wave/device_format.h"
#include "wave/pcm_format.h"

namespace corvane {

namespace {

// Sizes of the capability records as the control passes them: the input
// record without its final reserved field.
constexpr std::uint32_t kOutCapsSize = 52;
constexpr std::uint32_t kInCapsSize = 46;

// Shared by both directions, as the two capability records name these fields alike. strnlen stops
// at the field's end, so a name that fills it without a terminator is not read past. The driver
// version becomes plain decimal text: 0x0500 reads "1280".
template <typename Caps>
void FillDetails(const Caps& caps, WaveDeviceDetails& details) {
  details.DeviceName = text::FromAnsi(std::string_view(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname)));
  details.DeviceDriver = text::FromAnsi(std::to_string(caps.vDriverVersion));
  details.DeviceChannels = static_cast<std::int16_t>(caps.wChannels);
  details.DeviceFormat = static_cast<std::int32_t>(caps.dwFormats);
}

}  // namespace

// A count leaves no room for a result code, so a call from another thread throws here, where the
// queries below return kWrongThread.
std::int32_t cWave::NumOfWaveDevices(std::int32_t inOut) const {
  RequireOwnThread(__func__);
  // A value that is neither direction counts outputs here, while GetDetailsDevice takes it as
  // input.
  const std::uint32_t n = inOut == WAVEIN ? platform::waveInGetNumDevs() : platform::waveOutGetNumDevs();
  return static_cast<std::int32_t>(n);
}

ResultCode cWave::GetDetailsDevice(std::int32_t DeviceIndex, WaveDeviceDetails& DeviceDetails,
                                   std::int32_t inOut) const {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  // An index of -1 wraps to 0xFFFFFFFF, the platform's id for the wave mapper.
  const auto id = static_cast<std::uint32_t>(DeviceIndex);
  platform::MMRESULT r;
  if (inOut == WAVEOUT) {
    // Zeroed because FillDetails runs whatever the call returns: a failure that writes nothing
    // gives an empty name, driver "0" and zeros, not stray memory.
    platform::WAVEOUTCAPSA caps{};
    r = platform::waveOutGetDevCapsA(id, &caps, kOutCapsSize);
    FillDetails(caps, DeviceDetails);
  } else {
    platform::WAVEINCAPSA caps{};
    r = platform::waveInGetDevCapsA(id, &caps, kInCapsSize);
    FillDetails(caps, DeviceDetails);
  }
  return static_cast<ResultCode>(r);
}

ResultCode cWave::GetDetailsDeviceX(std::int32_t DeviceIndex, std::u16string& DeviceName,
                                    std::u16string& DeviceDriver, std::int16_t& DeviceChannels,
                                    std::int32_t& DeviceFormat, std::int32_t inOut) const {
  // GetDetailsDevice checks this too, but its refusal would come after the point of no return
  // here: the copies below would overwrite the caller's variables with an unfilled record.
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  WaveDeviceDetails details;
  const ResultCode r = GetDetailsDevice(DeviceIndex, details, inOut);
  DeviceName = details.DeviceName;
  DeviceDriver = details.DeviceDriver;
  DeviceChannels = details.DeviceChannels;
  DeviceFormat = details.DeviceFormat;
  return r;
}

ResultCode cWave::CheckDeviceFormat(std::int32_t DeviceIndex, std::int32_t iInOut,
                                    const WaveFormat& ChkFormat) const {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  const auto id = static_cast<std::uint32_t>(DeviceIndex);
  // The device gets this bounded copy, so a cbSize larger than the bytes ChkFormat has behind its
  // header is cut down first.
  const DeviceFormat format(&ChkFormat, sizeof ChkFormat);
  const platform::WAVEFORMATEX* wfx = format.get();
  // With the query flag the device only judges the format and opens nothing, which is why the
  // handle pointer may be null and nothing is closed afterwards. A result of 0 means accepted.
  const std::uint32_t flags = platform::WAVE_FORMAT_QUERY | platform::CALLBACK_WINDOW;
  // Widened through an unsigned 32-bit value, so a handle with its top bit set gets zeros in the
  // upper half, not sign bits.
  const auto callback = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(g_hWnd));
  platform::MMRESULT r;
  if (iInOut == WAVEIN) {
    r = platform::waveInOpen(nullptr, id, wfx, callback, 0, flags);
  } else {
    r = platform::waveOutOpen(nullptr, id, wfx, callback, 0, flags);
  }
  return static_cast<ResultCode>(r);
}

ResultCode cWave::CheckDeviceFormatX(std::int32_t DeviceIndex, std::int32_t iInOut, std::int32_t nSamplesPerSec,
                                     std::int16_t wBitsPerSample, std::int16_t nChannels,
                                     std::int16_t cbSize) const {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  WaveFormat format = PcmWaveFormat(nSamplesPerSec, wBitsPerSample, nChannels);
  // Set after PcmWaveFormat has built the record, so the caller's value is the one that stands
  // until DeviceFormat limits it.
  format.cbSize = cbSize;
  return CheckDeviceFormat(DeviceIndex, iInOut, format);
}

}  // namespace corvane
