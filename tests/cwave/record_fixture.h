// Fixture of the recording tests: a control recording line 0's input while
// the far end speaks a known file, and a strict reader of the files the
// control writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {

// Line 0's input device: 8 kHz 16-bit mono, what the far end says.
inline constexpr std::int32_t kLineIn = 1;
inline constexpr std::int32_t kLineOut = 1;

// A recorded file taken apart at the places its layout fixes. `ok` is false
// (and `problem` says why) when a fixed field is not what it must be.
struct RecordedWav {
  bool ok = false;
  std::string problem;
  std::size_t fileSize = 0;
  std::uint32_t riffSize = 0;
  std::uint32_t fmtSize = 0;
  std::vector<std::uint8_t> fmt;  // the 28 bytes of the format chunk
  std::uint32_t factSize = 0;
  std::uint32_t factFrames = 0;
  std::uint32_t dataSize = 0;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> afterData;  // the pad byte, if any
};
RecordedWav ReadRecordedWav(const std::string& path);
std::vector<std::uint8_t> ReadBytes(const std::string& path);

std::vector<std::uint8_t> Le16Samples(const std::vector<std::int16_t>& samples);

class RecordTest : public CWaveTest {
 protected:
  void SetUp() override;
  // A fresh control in place of the old one, initialised, its events
  // recorded; faults disarmed and call counts restarted.
  void NewControl();

  // The far end of line 0 says `bytes` (8 kHz 16-bit mono) once, from the
  // moment the line connects; the line is connected.
  void FarEndSays(const std::vector<std::uint8_t>& bytes);

  ResultCode RecordLine(const std::string& name, std::int32_t bufferSize) {
    return wave_->RecordStart(kLineIn, WidePath(name), PcmFormat(8000, 16, 1), bufferSize);
  }

  // The call on line 0 that carries the far end's voice.
  std::optional<LineCall> call_;
  std::vector<std::uint8_t> said_;
  std::vector<std::int16_t> meters_;
  std::vector<std::vector<std::uint8_t>> inBuffers_;
  int doneRecords_ = 0;
};

}  // namespace corvane::testing
