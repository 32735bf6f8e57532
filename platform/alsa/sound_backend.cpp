/*
 * Presents a probed ALSA device to the wave layer: what it can do, which formats it takes, and its
 * streams. Takes accepts only exact matches with the probed layouts, and Nearest picks the layout
 * to use for other formats. OpenRender and OpenCapture pass the device itself to the stream
 * functions, which come back to OpenPcm for the PCM; there the outcome of the open is recorded in
 * the status shared with the streams.
 */
#include "platform/alsa/sound_backend.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "corvane/platform/memory.h"
#include "corvane/platform/wave_device.h"

namespace corvane::platform::alsa {

namespace {

// The standard-format bits of the capability record: 11.025, 22.05 and
// 44.1 kHz, mono or stereo, 8 or 16 bits.
std::uint32_t StandardBit(const NativeLayout& l) {
  int rateIndex;
  switch (l.rate) {
    case 11025: rateIndex = 0; break;
    case 22050: rateIndex = 1; break;
    case 44100: rateIndex = 2; break;
    default: return 0;
  }
  int sizeIndex;
  if (l.format == SND_PCM_FORMAT_U8)
    sizeIndex = 0;
  else if (l.format == SND_PCM_FORMAT_S16_LE)
    sizeIndex = 1;
  else
    return 0;
  const int channelIndex = l.channels == 2 ? 1 : 0;
  // Four bits per rate, two per sample size, one per channel count: 44.1 kHz, 16-bit stereo gives
  // 2 * 4 + 1 * 2 + 1 = bit 11.
  return 1u << (rateIndex * 4 + sizeIndex * 2 + channelIndex);
}

}  // namespace

SoundDevice::SoundDevice(AlsaConfig config, std::string name, std::vector<NativeLayout> layouts, bool preferred)
    : config_(std::move(config)), name_(std::move(name)), layouts_(std::move(layouts)), preferred_(preferred) {}

WaveDeviceDescription SoundDevice::Describe() const {
  WaveDeviceDescription d;
  d.name = name_;
  d.driverVersion = 0x0100;
  d.channels = 1;
  for (const NativeLayout& l : layouts_) {
    d.formats |= StandardBit(l);
    d.channels = std::max(d.channels, l.channels);
  }
  d.preferred = preferred_;
  return d;
}

WaveDeviceDescription SoundOutput::Describe() const {
  WaveDeviceDescription d = SoundDevice::Describe();
  d.support = WAVECAPS_SAMPLEACCURATE;
  return d;
}

bool SoundDevice::Takes(const WAVEFORMATEX& f) const {
  const std::optional<snd_pcm_format_t> format = AlsaFormatOf(f);
  // The derived fields must agree with the others: 16-bit stereo at 48000 needs a block of 4 and
  // 192000 bytes per second, or the record is refused.
  if (!format || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 ||
      f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign)
    return false;
  return std::any_of(layouts_.begin(), layouts_.end(), [&](const NativeLayout& l) {
    return l.format == *format && l.channels == f.nChannels && l.rate == f.nSamplesPerSec;
  });
}

WAVEFORMATEX SoundDevice::Nearest(const WAVEFORMATEX& client) const {
  // Without layouts there is nothing to choose from, and the code below relies on a pool that is
  // not empty.
  if (Takes(client) || layouts_.empty()) return client;
  std::vector<NativeLayout> pool = layouts_;
  // Narrows the pool to the layouts matching the first wish any of them
  // meets.
  auto narrow = [&pool](auto... wishes) {
    for (auto wish : {std::function<bool(const NativeLayout&)>(wishes)...}) {
      std::vector<NativeLayout> kept;
      std::copy_if(pool.begin(), pool.end(), std::back_inserter(kept), wish);
      // A wish that no layout meets leaves the pool untouched, so it never becomes empty.
      if (!kept.empty()) {
        pool = std::move(kept);
        return;
      }
    }
  };
  const std::uint32_t highest =
      std::max_element(pool.begin(), pool.end(), [](auto& a, auto& b) { return a.rate < b.rate; })->rate;
  // Rate is settled first, then channels, then format, so an earlier choice outweighs a later one.
  // A 22050 Hz mono client on a device with 44100 and 48000 in stereo only gets 48000 stereo.
  narrow([&](const NativeLayout& l) { return l.rate == client.nSamplesPerSec; },
         [](const NativeLayout& l) { return l.rate == 48000; }, [](const NativeLayout& l) { return l.rate == 44100; },
         [&](const NativeLayout& l) { return l.rate == highest; });
  narrow([&](const NativeLayout& l) { return l.channels == client.nChannels; },
         [](const NativeLayout& l) { return l.channels == 2; }, [](const NativeLayout&) { return true; });
  const std::optional<snd_pcm_format_t> wanted = AlsaFormatOf(client);
  narrow([&](const NativeLayout& l) { return wanted && l.format == *wanted; },
         [](const NativeLayout& l) { return l.format == SND_PCM_FORMAT_S16_LE; },
         [](const NativeLayout&) { return true; });
  return WaveFormatOf(pool.front());
}

std::unique_ptr<PcmStream> SoundDevice::OpenPcm(snd_pcm_stream_t stream, const WAVEFORMATEX& format) {
  int error = 0;
  std::unique_ptr<PcmStream> pcm = PcmStream::Open(config_, name_, stream, format, &error);
  if (!pcm) {
    status_->OpenFailed(error);
    // ALSA errors are negative errno values; the thread's last error holds the positive one.
    SetLastError(static_cast<std::uint32_t>(-error));
    return nullptr;
  }
  status_->Opened();
  return pcm;
}

std::unique_ptr<WaveRenderSession> SoundOutput::OpenRender(const WAVEFORMATEX& format) {
  return OpenPlaybackStream(*this, format);
}

std::unique_ptr<WaveCaptureSession> SoundInput::OpenCapture(const WAVEFORMATEX& format) {
  return OpenCaptureStream(*this, format);
}

}  // namespace corvane::platform::alsa
