/*
 * Writes ALSA configuration text for file-backed PCMs, keeps their raw sample files in a temporary
 * folder, and registers the devices of such a configuration with the wave device table. The tap
 * and source texts both name "nul" as their slave, so a configuration that uses either must also
 * contain the text of NullPcm. TestSoundCards shares ownership of its source and takes it out of
 * the table by token when it goes.
 */
#include "tests/alsa/sound_fixture.h"

#include <fstream>
#include <iterator>
#include <random>

#include "corvane/platform/wave_device.h"

namespace corvane::testing {

SoundFiles::SoundFiles() {
  std::random_device rd;
  dir_ = std::filesystem::temp_directory_path() / ("corvane_sound_" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir_);
}

SoundFiles::~SoundFiles() {
  // With an error_code, remove_all reports a failure through ec and does not throw it, which would
  // end the process from a destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void SoundFiles::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream(dir_ / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty vector, the same as an empty file.
std::vector<std::uint8_t> SoundFiles::Read(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string NullPcm() { return "pcm.nul { type null }\n"; }

std::string TapPcm(const std::string& name, const std::string& file) {
  return "pcm." + name + " { type file slave.pcm nul file \"" + file + "\" format raw }\n";
}

std::string SourcePcm(const std::string& name, const std::string& infile, const std::string& copy) {
  return "pcm." + name + " { type file slave.pcm nul file \"" + copy + "\" infile \"" + infile +
         "\" format raw }\n";
}

// source_ is declared before token_, so the source exists by the time it is registered.
TestSoundCards::TestSoundCards(const std::string& text, const std::vector<platform::alsa::DeviceHint>& names)
    : source_(std::make_shared<platform::alsa::SoundDeviceSource>(platform::alsa::AlsaConfig::FromText(text), names)),
      token_(platform::RegisterWaveDeviceSource(source_, platform::kSoundCards)) {}

TestSoundCards::~TestSoundCards() { platform::UnregisterWaveDeviceSource(token_); }

std::vector<std::uint32_t> TestSoundCards::outputs() const {
  platform::waveOutGetNumDevs();  // the table is built on first use
  return source_->outputIds();
}

std::vector<std::uint32_t> TestSoundCards::inputs() const {
  platform::waveInGetNumDevs();
  return source_->inputIds();
}

}  // namespace corvane::testing
