// The device interface behind the wave device table. A backend (the
// embedded simulated devices, a sound card, the audio of a network call)
// describes itself, says which formats it takes natively, and opens
// sessions that render or capture bytes in one of them. The table does all
// the bookkeeping a client sees: handles, headers, queues, timing on the
// platform clock, notifications and the mapper's conversions; a backend
// only moves bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform {

struct WaveDeviceDescription {
  std::string name;  // product name; the capability record keeps 31 characters
  std::uint16_t manufacturerId = 0;
  std::uint16_t productId = 0;
  std::uint32_t driverVersion = 0;
  std::uint16_t channels = 1;
  std::uint32_t formats = 0;  // WAVE_FORMAT_1M08... mask
  std::uint32_t support = 0;  // WAVECAPS_* (output only)
  // The mapper tries preferred devices (a real sound card) before the
  // others.
  bool preferred = false;
};

// An open output session. Render receives the bytes that have just played,
// in the session's format, in play order, whole sample frames only.
class WaveRenderSession {
 public:
  virtual ~WaveRenderSession() = default;
  virtual void Render(const std::uint8_t* bytes, std::size_t count) = 0;
};

// An open input session. Capture writes the next `count` bytes of audio
// (whole sample frames) in the session's format.
class WaveCaptureSession {
 public:
  virtual ~WaveCaptureSession() = default;
  virtual void Capture(std::uint8_t* bytes, std::size_t count) = 0;
};

class WaveDeviceBackend {
 public:
  virtual ~WaveDeviceBackend() = default;
  virtual WaveDeviceDescription Describe() const = 0;
  // Whether the device takes this format as it is.
  virtual bool SupportsFormat(const WAVEFORMATEX& format) const = 0;
  // The native format the mapper should convert `client` to (or from).
  virtual WAVEFORMATEX NativeFormatFor(const WAVEFORMATEX& client) const = 0;
};

class WaveOutBackend : public WaveDeviceBackend {
 public:
  // nullptr when the device cannot be opened now (MMSYSERR_ALLOCATED).
  virtual std::unique_ptr<WaveRenderSession> OpenRender(const WAVEFORMATEX& format) = 0;
};

class WaveInBackend : public WaveDeviceBackend {
 public:
  virtual std::unique_ptr<WaveCaptureSession> OpenCapture(const WAVEFORMATEX& format) = 0;
};

// Adds a device at the end of its direction's table and returns its id.
// The embedded devices are in the table from the start (and again after a
// platform reset or a new simulated-audio configuration).
std::uint32_t AddWaveOutDevice(std::shared_ptr<WaveOutBackend> device);
std::uint32_t AddWaveInDevice(std::shared_ptr<WaveInBackend> device);

}  // namespace corvane::platform
