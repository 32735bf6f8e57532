// Where the wave devices come from. The device table is built from
// registered sources, in rank order (registration order within a rank);
// each source adds its devices and learns the ids they got. The table is
// built on first use and built again, asking every source again, on the
// first use after a source comes or goes, a source says its devices
// changed, or the platform is reset; a registered source stays registered
// through all of these.
//
// The platform registers two sources itself: the embedded default devices
// (rank kDefaultDevices, ids 0) and the line devices of the installed
// telephony provider (rank kLineDevices). A sound-card backend registers
// at kSoundCards.
//
//   class Cards : public WaveDeviceSource {
//     void AddDevices(WaveDeviceSink& sink) override {
//       for (auto& card : cards_) card.outId = sink.AddOutput(card.out);
//     }
//   };
//   WaveSourceToken token = RegisterWaveDeviceSource(std::make_shared<Cards>(), kSoundCards);
//   ...
//   UnregisterWaveDeviceSource(token);
#pragma once

#include <cstdint>
#include <memory>

#include "corvane/platform/wave_backend.h"

namespace corvane::platform {

// What a source adds its devices to while the table is built. Each call
// returns the id the device got in its direction.
class WaveDeviceSink {
 public:
  virtual ~WaveDeviceSink() = default;
  virtual std::uint32_t AddOutput(std::shared_ptr<WaveOutBackend> device) = 0;
  virtual std::uint32_t AddInput(std::shared_ptr<WaveInBackend> device) = 0;
};

class WaveDeviceSource {
 public:
  virtual ~WaveDeviceSource() = default;
  // Adds this source's devices; called each time the table is built, on
  // whichever thread builds it, with the table locked: it must not call
  // the wave device functions.
  virtual void AddDevices(WaveDeviceSink& sink) = 0;
};

using WaveSourceRank = int;
inline constexpr WaveSourceRank kDefaultDevices = 0;
inline constexpr WaveSourceRank kLineDevices = 100;
inline constexpr WaveSourceRank kSoundCards = 200;
inline constexpr WaveSourceRank kOtherDevices = 300;

using WaveSourceToken = std::uint64_t;

// Registers `source`; the table is built again on its next use. Returns a
// token (never 0).
WaveSourceToken RegisterWaveDeviceSource(std::shared_ptr<WaveDeviceSource> source,
                                         WaveSourceRank rank = kOtherDevices);
// Removes a source (the table is built again on its next use); an unknown
// token does nothing.
void UnregisterWaveDeviceSource(WaveSourceToken token);
// For a source whose devices changed: every source is asked again on the
// table's next use. Open devices keep working until they are closed.
void RebuildWaveDevices();

}  // namespace corvane::platform
