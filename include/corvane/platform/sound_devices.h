// The machine's sound devices (ALSA) in the wave device table. They come
// after the embedded devices, one per PCM that ALSA's device hints name and
// that opens, with the hint's name as the product name ("default" first);
// the wave mapper tries them before the embedded devices, so a client of
// device -1 plays to and records from the machine's default sound device,
// and from the embedded defaults on a machine without one.
//
// Streams on a sound device run on the card's clock in periods of about
// 20 ms. Underruns and overruns are recovered and counted; a device that
// fails (unplugged, its server gone) hands back what was queued and
// refuses further buffers with MMSYSERR_NODRIVER.
#pragma once

#include <cstdint>

#include "corvane/platform/mmsystem.h"

namespace corvane::platform {

// Whether the table lists the machine's sound devices. On by default; a
// platform reset (the test fixtures' start) turns it off, so that tests see
// the embedded devices alone.
void UseMachineSoundDevices(bool on);
bool UsingMachineSoundDevices();

struct SoundDeviceStatus {
  std::uint32_t recoveries = 0;  // under- and overruns recovered, all streams together
  std::int32_t lastError = 0;    // the last ALSA error (a negative errno) of an open or a stream, 0 if none
  bool failed = false;           // the last stream ended with an error it could not recover from
};

// The status of wave output (or input) device `id`. MMSYSERR_BADDEVICEID
// when there is no such device, MMSYSERR_NOTSUPPORTED when it is not a
// sound device, MMSYSERR_INVALPARAM for a null record.
MMRESULT GetSoundDeviceStatus(bool output, std::uint32_t id, SoundDeviceStatus* status);

}  // namespace corvane::platform
