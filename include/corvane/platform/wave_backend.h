// The device interface behind the wave device table. A backend (the
// embedded devices, a sound card, the audio of a network call) describes
// itself, says which formats it takes natively, and opens sessions that
// render or capture bytes in one of them. The table does all the
// bookkeeping a client sees: handles, headers, queues, notifications and
// the mapper's conversions; a backend only moves bytes.
//
// Two kinds of session. A paced session (the default) leaves the clock to
// the table: the table hands it bytes (Render) or asks for them (Capture)
// at the format's byte rate on the platform clock, so virtual-time tests
// stay deterministic. A clocked session owns its stream's clock (a sound
// card's period interrupt, a network stream's packet clock): it answers
// true to OwnsClock(), receives a feed when the stream starts, and pulls
// the next period to play (WaveRenderFeed::Pull) or pushes the period it
// captured (WaveCaptureFeed::Push) on its own schedule, from any thread.
// The table then keeps no timer of its own for that stream: buffers
// complete, and the position moves, as the backend's periods go by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The table's side of a clocked output stream. Pull copies up to `count`
// bytes (whole sample frames of the session's format) of what plays next
// and returns how many it copied: fewer, down to 0, when the client has
// queued less (nothing while the stream is paused); the backend plays
// silence for the rest. Safe from any thread; after the stream is closed
// it returns 0.
class WaveRenderFeed {
 public:
  virtual ~WaveRenderFeed() = default;
  virtual std::size_t Pull(std::uint8_t* bytes, std::size_t count) = 0;
  // The device has failed for good (unplugged, its sound server gone):
  // every queued buffer is handed back, and the stream takes no more
  // (MMSYSERR_NODRIVER) until it is closed. Safe from any thread.
  virtual void Fail() = 0;
};

// The table's side of a clocked input stream. Push hands over `count`
// bytes the device captured (whole sample frames of the session's format);
// they fill the client's buffers in order, and what arrives while the
// stream is stopped or has no buffer is lost, as on a real device. Returns
// the bytes taken into buffers. Safe from any thread.
class WaveCaptureFeed {
 public:
  virtual ~WaveCaptureFeed() = default;
  virtual std::size_t Push(const std::uint8_t* bytes, std::size_t count) = 0;
  // As WaveRenderFeed::Fail: the queued buffers come back with what they
  // hold, and the stream takes no more buffers.
  virtual void Fail() = 0;
};

// An open output session. A paced session's Render receives the bytes that
// have just played, in the session's format, in play order, whole sample
// frames only. A clocked session is given its feed once, right after the
// open, and pulls from it until it is destroyed; its destructor must stop
// pulling before it returns.
class WaveRenderSession {
 public:
  virtual ~WaveRenderSession() = default;
  virtual void Render(const std::uint8_t* /*bytes*/, std::size_t /*count*/) {}
  virtual bool OwnsClock() const { return false; }
  virtual void AttachFeed(std::shared_ptr<WaveRenderFeed> /*feed*/) {}
  // Clocked: how long what was pulled but not yet heard still takes to
  // play (the card's buffer). The position counts only what was heard,
  // and a buffer is done once it has been heard. May be asked from the
  // client's thread.
  virtual std::uint64_t UnplayedMicroseconds() const { return 0; }
  // Clocked: drop at once what was pulled but not yet heard (the client
  // reset the device).
  virtual void Discard() {}
  // Clocked: the client paused (true) or restarted (false). A session
  // that can stops the card where it is, so that nothing more is heard
  // and the position holds; the feed gives nothing while paused anyway.
  virtual void Hold(bool /*paused*/) {}
};

// An open input session. A paced session's Capture writes the next `count`
// bytes of audio (whole sample frames) in the session's format. A clocked
// session pushes into the feed it is given instead.
class WaveCaptureSession {
 public:
  virtual ~WaveCaptureSession() = default;
  virtual void Capture(std::uint8_t* bytes, std::size_t count) { std::memset(bytes, 0, count); }
  virtual bool OwnsClock() const { return false; }
  virtual void AttachFeed(std::shared_ptr<WaveCaptureFeed> /*feed*/) {}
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

// Adds one device at the end of its direction's table, until the table is
// next rebuilt (a platform reset, a new device configuration), and returns
// its id. A backend that must stay registers a device source instead
// (wave_source.h).
std::uint32_t AddWaveOutDevice(std::shared_ptr<WaveOutBackend> device);
std::uint32_t AddWaveInDevice(std::shared_ptr<WaveInBackend> device);

}  // namespace corvane::platform
