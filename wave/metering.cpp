// The input meter, the InBuffer event and the three properties.
#include <cstdlib>
#include <cstring>

#include "corvane/cwave.h"
#include "corvane/platform/memory.h"
#include "wave/handler_guard.h"
#include "wave/meter_value.h"

namespace corvane {

std::int16_t MeterValue(const platform::WAVEHDR& converted) {
  if (converted.lpData == nullptr || converted.dwBytesRecorded < 4) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(converted.lpData);
  // Low byte first: 0x00 followed by 0x80 combines to 0x8000, which becomes -32768.
  const auto sample = static_cast<std::int16_t>(bytes[2] | bytes[3] << 8);
  // Widened to 32 bits, the magnitude of -32768 is 32768, which 16 bits cannot hold; -511 gives 1.
  return static_cast<std::int16_t>(std::abs(static_cast<std::int32_t>(sample)) / 256);
}

void cWave::MeterProc(platform::WAVEHDR& record, int block) {
  const HandlerGuard guard(g_Alive, g_StopCount);
  if (g_MeterIn != CtlFalse) {
    std::int16_t meter = MeterValue(record);
    // Refreshed only while metering is on. The comparison is strict: with a threshold of 5, a
    // meter of 5 counts as silence and 6 as sound.
    if (g_CutSilence != CtlFalse) g_SoundIn = meter > g_CutSilenceVal;
    // The handler runs from a local copy, which outlives the control should the event destroy it.
    if (auto handler = Events.InMeter) {
      handler(meter);
      if (!guard.Holds()) return;
    }
  }
  if (auto handler = Events.InBuffer) {
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(record.lpData);
    std::int32_t size = static_cast<std::int32_t>(record.dwBytesRecorded);
    handler(address, size);
    if (!guard.Holds()) return;
  }
  // Comes after InBuffer because that handler receives the block's bare address. When the guard
  // fails, the early return skips this call, since the control may be gone.
  ReleaseConvertedBlock(block);
}

CtlBool cWave::MeterIn() const {
  RequireOwnThread(__func__);
  return g_MeterIn;
}
CtlBool cWave::CutSilence() const {
  RequireOwnThread(__func__);
  return g_CutSilence;
}
std::int32_t cWave::CutSilenceVal() const {
  RequireOwnThread(__func__);
  return g_CutSilenceVal;
}

void cWave::MeterIn(CtlBool value) {
  RequireOwnThread(__func__);
  if (value == g_MeterIn) return;
  g_MeterIn = value;
  site_.PropertyChanged(u"MeterIn");
}

void cWave::CutSilence(CtlBool value) {
  RequireOwnThread(__func__);
  if (value == g_CutSilence) return;
  g_CutSilence = value;
  // During destruction the value is still stored, but the site is not told.
  if (!g_Destroying) site_.PropertyChanged(u"CutSilence");
}

void cWave::CutSilenceVal(std::int32_t value) {
  RequireOwnThread(__func__);
  if (value == g_CutSilenceVal) return;
  g_CutSilenceVal = value;
  site_.PropertyChanged(u"CutSilenceVal");
}

}  // namespace corvane
