// Device counts and capability records.
#include <algorithm>
#include <cstring>

#include "corvane/platform/wave_device.h"
#include "platform/wavedev/device_table.h"
#include "platform/wavedev/wave_fault.h"

namespace corvane::platform {

namespace {

// The mapper describes itself as the union of the devices it reaches.
template <typename Backend>
WaveDeviceDescription MapperDescription(std::uint32_t count, std::shared_ptr<Backend> (*device)(std::uint32_t)) {
  // Format bits are combined and the highest channel count wins: a stereo device beside a mono
  // line device gives 2. The count starts at 1, the least the mapper reports.
  WaveDeviceDescription mapper;
  mapper.name = "Corvane Wave Mapper";
  mapper.manufacturerId = 0x00FF;
  mapper.productId = 0;
  mapper.driverVersion = 0x0100;
  mapper.channels = 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    WaveDeviceDescription d = device(i)->Describe();
    mapper.formats |= d.formats;
    mapper.channels = std::max(mapper.channels, d.channels);
  }
  return mapper;
}

// Resolves an id for either direction; the count and lookup functions passed in choose which.
// `out` is written only on success.
template <typename Backend>
MMRESULT Describe(std::uint32_t id, std::uint32_t count, std::shared_ptr<Backend> (*device)(std::uint32_t),
                  WaveDeviceDescription& out) {
  // Tested before the lookup because the mapper is no entry of the device table. With no devices
  // there is nothing for it to reach, hence a missing driver rather than a bad id.
  if (id == WAVE_MAPPER) {
    if (count == 0) return MMSYSERR_NODRIVER;
    out = MapperDescription(count, device);
    return MMSYSERR_NOERROR;
  }
  std::shared_ptr<Backend> backend = device(id);
  if (!backend) return MMSYSERR_BADDEVICEID;
  out = backend->Describe();
  return MMSYSERR_NOERROR;
}

// Expects a zeroed record: it copies at most one byte less than the name field and writes no NUL,
// so the terminator is a zero already there.
template <typename Caps>
void FillCommon(Caps& caps, const WaveDeviceDescription& d) {
  caps.wMid = d.manufacturerId;
  caps.wPid = d.productId;
  caps.vDriverVersion = d.driverVersion;
  // The name is cut to fit and always ends in a NUL.
  const std::size_t n = std::min(d.name.size(), sizeof(caps.szPname) - 1);
  std::memcpy(caps.szPname, d.name.data(), n);
  caps.dwFormats = d.formats;
  caps.wChannels = d.channels;
}

// Honours the size the caller gives: a smaller one receives just the front of the record, a larger
// one keeps its remaining bytes untouched, and 0 copies nothing.
template <typename Caps>
void CopyWithin(void* out, std::uint32_t size, const Caps& caps) {
  std::memcpy(out, &caps, std::min<std::size_t>(size, sizeof(caps)));
}

}  // namespace

std::uint32_t waveOutGetNumDevs() {
  // A value from WaveFault is returned in place of the real count, before the device table is
  // touched.
  if (auto r = wavedev::WaveFault<std::uint32_t>("waveOutGetNumDevs")) return *r;
  return wavedev::OutputDeviceCount();
}

std::uint32_t waveInGetNumDevs() {
  if (auto r = wavedev::WaveFault<std::uint32_t>("waveInGetNumDevs")) return *r;
  return wavedev::InputDeviceCount();
}

// The record is filled locally and then copied, so a short caller's buffer limits only the last
// step. On an error the caller's buffer is left unwritten.
MMRESULT waveOutGetDevCapsA(std::uint32_t uDeviceID, WAVEOUTCAPSA* pwoc, std::uint32_t cbwoc) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutGetDevCapsA")) return *r;
  if (pwoc == nullptr) return MMSYSERR_INVALPARAM;
  WaveDeviceDescription d;
  if (MMRESULT r = Describe(uDeviceID, wavedev::OutputDeviceCount(), &wavedev::OutputDevice, d)) return r;
  WAVEOUTCAPSA caps{};
  FillCommon(caps, d);
  caps.dwSupport = d.support;
  CopyWithin(pwoc, cbwoc, caps);
  return MMSYSERR_NOERROR;
}

// Follows the same steps as the output query, but input records have no support flags to fill in.
MMRESULT waveInGetDevCapsA(std::uint32_t uDeviceID, WAVEINCAPSA* pwic, std::uint32_t cbwic) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInGetDevCapsA")) return *r;
  if (pwic == nullptr) return MMSYSERR_INVALPARAM;
  WaveDeviceDescription d;
  if (MMRESULT r = Describe(uDeviceID, wavedev::InputDeviceCount(), &wavedev::InputDevice, d)) return r;
  WAVEINCAPSA caps{};
  FillCommon(caps, d);
  CopyWithin(pwic, cbwic, caps);
  return MMSYSERR_NOERROR;
}

}  // namespace corvane::platform
