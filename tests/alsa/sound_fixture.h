// Shared pieces of the sound device tests: PCMs defined in an ALSA
// configuration held in memory (nothing of the machine's configuration is
// read or changed), raw sample files in a fresh folder, and the devices of
// such a configuration added to the wave device table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/alsa/sound_source.h"

namespace corvane::testing {

class SoundFiles {
 public:
  SoundFiles();
  ~SoundFiles();
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::vector<std::uint8_t> Read(const std::string& name) const;
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

 private:
  std::filesystem::path dir_;
};

// A PCM that records what is played to it into `file` (raw samples in the
// format the device runs in) over a null device.
std::string TapPcm(const std::string& name, const std::string& file);
// A PCM that records from `infile` (raw samples), copying what it gives
// into `copy`.
std::string SourcePcm(const std::string& name, const std::string& infile, const std::string& copy);
// The null device every test configuration defines, as "nul".
std::string NullPcm();

// The devices `names` of configuration `text`, registered as a source of
// the wave device table for the life of the object (through resets).
class TestSoundCards {
 public:
  TestSoundCards(const std::string& text, const std::vector<platform::alsa::DeviceHint>& names);
  ~TestSoundCards();
  TestSoundCards(const TestSoundCards&) = delete;
  TestSoundCards& operator=(const TestSoundCards&) = delete;
  // Wave ids of the devices that opened, in the order of the names.
  std::vector<std::uint32_t> outputs() const;
  std::vector<std::uint32_t> inputs() const;

 private:
  std::shared_ptr<platform::alsa::SoundDeviceSource> source_;
  platform::WaveSourceToken token_;
};

}  // namespace corvane::testing
