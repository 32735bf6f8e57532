// What a PCM device takes natively, asked through the hardware-parameter
// test calls: every combination of the sample formats, channel counts and
// rates a wave client can ask for, with ALSA's own resampling off (the
// mapper's converter does that better).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <alsa/asoundlib.h>

#include "corvane/platform/mmsystem.h"
#include "platform/alsa/alsa_config.h"

namespace corvane::platform::alsa {

// One native layout: a sample format, a channel count and a rate.
struct NativeLayout {
  snd_pcm_format_t format;
  std::uint16_t channels;
  std::uint32_t rate;
};

// The ALSA sample format of a wave format record: 8-bit unsigned, 16-,
// 24- and 32-bit signed little-endian PCM and 32-bit float; nullopt for
// anything else.
std::optional<snd_pcm_format_t> AlsaFormatOf(const WAVEFORMATEX& format);
WAVEFORMATEX WaveFormatOf(const NativeLayout& layout);

struct ProbeResult {
  int error = 0;                        // negative errno when the device did not open
  std::vector<NativeLayout> layouts;    // empty when it takes none of them
};

// Opens the device (without blocking, so a busy device answers at once),
// tests every layout and closes it. A device of ALSA's null type is
// reported as taking nothing.
ProbeResult ProbeNativeLayouts(const AlsaConfig& config, const std::string& name, snd_pcm_stream_t stream);

}  // namespace corvane::platform::alsa
