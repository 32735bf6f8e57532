// A device source a test registers for as long as it lives: a number of
// silent output and input devices (16-bit mono PCM at 8-48 kHz), added to
// the wave device table at the rank given.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "corvane/platform/wave_source.h"

namespace corvane::testing {

// Does no audio work of its own: it answers questions about formats and hands out plain base
// sessions, which is enough for tests that look at the device table and its ids.
class SilentDevice final : public platform::WaveOutBackend {
 public:
  explicit SilentDevice(std::string name) : name_(std::move(name)) {}
  platform::WaveDeviceDescription Describe() const override {
    platform::WaveDeviceDescription d;
    d.name = name_;
    return d;
  }
  bool SupportsFormat(const platform::WAVEFORMATEX& f) const override {
    return f.wFormatTag == platform::WAVE_FORMAT_PCM && f.wBitsPerSample == 16 && f.nChannels == 1 &&
           f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 48000;
  }
  // Keeps the client's rate when it is within range and otherwise falls back to 8000, so the
  // result always passes `SupportsFormat`. A client at 44100 gets 44100 and 88200 bytes a second;
  // one at 96000 gets 8000 and 16000.
  platform::WAVEFORMATEX NativeFormatFor(const platform::WAVEFORMATEX& client) const override {
    platform::WAVEFORMATEX f{};
    f.wFormatTag = platform::WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = client.nSamplesPerSec >= 8000 && client.nSamplesPerSec <= 48000 ? client.nSamplesPerSec : 8000;
    f.wBitsPerSample = 16;
    // One channel of 16 bits makes two bytes a frame, which is also the factor in the byte rate
    // below.
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = f.nSamplesPerSec * 2;
    return f;
  }
  std::unique_ptr<platform::WaveRenderSession> OpenRender(const platform::WAVEFORMATEX&) override {
    return std::make_unique<platform::WaveRenderSession>();
  }

 private:
  std::string name_;
};

// Forwards its name and format answers to a `SilentDevice` held inside, so both directions accept
// the same formats; only the session type differs.
class SilentInput final : public platform::WaveInBackend {
 public:
  explicit SilentInput(std::string name) : out_(std::move(name)) {}
  platform::WaveDeviceDescription Describe() const override { return out_.Describe(); }
  bool SupportsFormat(const platform::WAVEFORMATEX& f) const override { return out_.SupportsFormat(f); }
  platform::WAVEFORMATEX NativeFormatFor(const platform::WAVEFORMATEX& c) const override {
    return out_.NativeFormatFor(c);
  }
  std::unique_ptr<platform::WaveCaptureSession> OpenCapture(const platform::WAVEFORMATEX&) override {
    return std::make_unique<platform::WaveCaptureSession>();
  }

 private:
  SilentDevice out_;
};

// Ties the registration to a scope: the constructor registers the source and the destructor
// withdraws it by token.
class ExtraDevices {
 public:
  ExtraDevices(int outputs, int inputs, platform::WaveSourceRank rank = platform::kOtherDevices)
      : token_(platform::RegisterWaveDeviceSource(std::make_shared<Source>(outputs, inputs), rank)) {}
  ~ExtraDevices() { platform::UnregisterWaveDeviceSource(token_); }
  // A copy would hold the same token and unregister it a second time.
  ExtraDevices(const ExtraDevices&) = delete;
  ExtraDevices& operator=(const ExtraDevices&) = delete;

 private:
  struct Source final : platform::WaveDeviceSource {
    Source(int outputs, int inputs) : outputs(outputs), inputs(inputs) {}
    // Makes new device objects on each call, numbered from 0 in each direction. With two outputs
    // and one input the sink gets "Extra Out 0", "Extra Out 1" and "Extra In 0", in that order.
    void AddDevices(platform::WaveDeviceSink& sink) override {
      for (int i = 0; i < outputs; ++i) sink.AddOutput(std::make_shared<SilentDevice>("Extra Out " + std::to_string(i)));
      for (int i = 0; i < inputs; ++i) sink.AddInput(std::make_shared<SilentInput>("Extra In " + std::to_string(i)));
    }
    // Fixed at construction, so each call offers the same names in the same order.
    int outputs, inputs;
  };
  platform::WaveSourceToken token_;
};

}  // namespace corvane::testing
