/*
 * Translates between wave format records and ALSA sample formats, and finds out which layouts a
 * PCM accepts. The probe opens the PCM, narrows a parameter space to interleaved access without
 * resampling, then tries each combination of the three tables on a copy of that space. The
 * parameters are only tested, never installed on the device.
 */
#include "platform/alsa/format_probe.h"

#include <memory>

namespace corvane::platform::alsa {

namespace {

// The order matters: layouts are listed in it, and SoundDevice::Nearest takes the first one left
// when its wishes do not settle on a single format.
constexpr snd_pcm_format_t kFormats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE,
                                         SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE};
constexpr std::uint16_t kChannels[] = {1, 2};
constexpr std::uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};

using HwParams = std::unique_ptr<snd_pcm_hw_params_t, decltype(&snd_pcm_hw_params_free)>;

HwParams NewParams() {
  snd_pcm_hw_params_t* p = nullptr;
  if (snd_pcm_hw_params_malloc(&p) < 0) p = nullptr;
  return HwParams(p, &snd_pcm_hw_params_free);
}

}  // namespace

std::optional<snd_pcm_format_t> AlsaFormatOf(const WAVEFORMATEX& f) {
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f.wBitsPerSample == 32) return SND_PCM_FORMAT_FLOAT_LE;
    return std::nullopt;
  }
  if (f.wFormatTag != WAVE_FORMAT_PCM) return std::nullopt;
  switch (f.wBitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return std::nullopt;
  }
}

WAVEFORMATEX WaveFormatOf(const NativeLayout& l) {
  WAVEFORMATEX f{};
  f.wFormatTag = l.format == SND_PCM_FORMAT_FLOAT_LE ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  f.nChannels = l.channels;
  f.nSamplesPerSec = l.rate;
  f.wBitsPerSample = static_cast<std::uint16_t>(snd_pcm_format_physical_width(l.format));
  f.nBlockAlign = static_cast<std::uint16_t>(l.channels * f.wBitsPerSample / 8);
  // For 24-bit stereo at 48000 the block is 2 * 24 / 8 = 6 bytes and the byte rate 288000.
  f.nAvgBytesPerSec = l.rate * f.nBlockAlign;
  return f;
}

ProbeResult ProbeNativeLayouts(const AlsaConfig& config, const std::string& name, snd_pcm_stream_t stream) {
  ProbeResult result;
  snd_pcm_t* raw = nullptr;
  result.error = config.OpenPcm(&raw, name, stream, SND_PCM_NONBLOCK);
  if (result.error < 0) return result;
  std::unique_ptr<snd_pcm_t, decltype(&snd_pcm_close)> pcm(raw, &snd_pcm_close);
  if (snd_pcm_type(raw) == SND_PCM_TYPE_NULL) return result;
  HwParams any = NewParams();
  HwParams trial = NewParams();
  // A failure from here on leaves result.error at the non-negative value of the open, so the
  // caller sees a device that opened but takes nothing.
  if (!any || !trial || snd_pcm_hw_params_any(raw, any.get()) < 0) return result;
  snd_pcm_hw_params_set_rate_resample(raw, any.get(), 0);
  if (snd_pcm_hw_params_set_access(raw, any.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return result;
  for (snd_pcm_format_t format : kFormats) {
    if (snd_pcm_hw_params_test_format(raw, any.get(), format) < 0) continue;
    for (std::uint16_t channels : kChannels) {
      for (std::uint32_t rate : kRates) {
        // Each set call narrows the space it is given. Without a fresh copy, the mono of one trial
        // would still bind the next, and stereo would be refused.
        snd_pcm_hw_params_copy(trial.get(), any.get());
        if (snd_pcm_hw_params_set_format(raw, trial.get(), format) < 0) continue;
        if (snd_pcm_hw_params_test_channels(raw, trial.get(), channels) < 0) continue;
        if (snd_pcm_hw_params_set_channels(raw, trial.get(), channels) < 0) continue;
        if (snd_pcm_hw_params_test_rate(raw, trial.get(), rate, 0) < 0) continue;
        result.layouts.push_back({format, channels, rate});
      }
    }
  }
  return result;
}

}  // namespace corvane::platform::alsa
