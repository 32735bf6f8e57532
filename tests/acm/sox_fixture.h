// Fixture of the tests that check the conversion streams against sox: sox
// on PATH, a scratch folder, and wave files read through the multimedia
// file calls or written byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/platform_fixture.h"
#include "tests/acm/acm_support.h"
#include "tests/mmio/file_support.h"
#include "tests/mmio/wave_reading.h"

namespace corvane::testing {

class SoxAcmTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    sox_ = FindOnPath("sox");
    ASSERT_FALSE(sox_.empty()) << "sox is not on PATH (scripts/setup-deps installs it)";
    ASSERT_TRUE(folder_.ok());
  }
  void Sox(const std::string& args) {
    int status = 0;
    const std::string out = RunCommand(sox_ + " " + args, &status);
    ASSERT_EQ(status, 0) << args << "\n" << out;
  }
  // The file's format record (with its extra bytes) and data.
  std::vector<std::uint8_t> Load(const std::string& path, FormatRecord* format) {
    WaveLayout w;
    auto data = ReadWaveData(path, &w);
    EXPECT_EQ(w.result, 0u) << w.failedStep;
    std::memcpy(&format->wfx, w.format.data(), std::min<std::size_t>(w.format.size(), sizeof(format->wfx)));
    if (w.format.size() > sizeof(format->wfx))
      std::memcpy(format->extra, w.format.data() + sizeof(format->wfx),
                  std::min<std::size_t>(w.format.size() - sizeof(format->wfx), sizeof(format->extra)));
    return data;
  }
  std::vector<std::int16_t> Load16(const std::string& path) {
    FormatRecord f;
    return Int16s(Load(path, &f));
  }
  // A wave file of the record (header and cbSize extra bytes) and data.
  void WriteWave(const std::string& path, const FormatRecord& format, const std::vector<std::uint8_t>& data) {
    const std::uint32_t fmtSize = 18u + format.wfx.cbSize;
    RiffBytes riff;
    riff.Tag("RIFF").U32(4 + 8 + fmtSize + (fmtSize & 1) + 8 + static_cast<std::uint32_t>(data.size())).Tag("WAVE");
    riff.Tag("fmt ").U32(fmtSize);
    std::vector<std::uint8_t> bytes = riff.bytes();
    const auto* record = reinterpret_cast<const std::uint8_t*>(&format.wfx);
    bytes.insert(bytes.end(), record, record + 18);
    bytes.insert(bytes.end(), format.extra, format.extra + format.wfx.cbSize);
    if (fmtSize & 1) bytes.push_back(0);
    for (char c : std::string("data")) bytes.push_back(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    WriteWholeFile(path, bytes);
  }

  std::string sox_;
  TempFolder folder_;
};

}  // namespace corvane::testing
