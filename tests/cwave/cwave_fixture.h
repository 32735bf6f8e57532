// Fixture of the wave control's tests: a control on its site, its events
// recorded, and wave files written into a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/cwave.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/message_loop.h"
#include "support/line_call.h"
#include "support/platform_fixture.h"

namespace corvane::testing {

struct ErrRecord {
  std::string function;
  std::int32_t number = 0;
  std::string description;
};

// One chunk of a RIFF file as a test wants it written; `declaredSize`
// replaces the true size in the chunk header.
struct RiffChunk {
  RiffChunk(std::string i, std::vector<std::uint8_t> b, std::optional<std::uint32_t> declared = std::nullopt)
      : id(std::move(i)), body(std::move(b)), declaredSize(declared) {}
  std::string id;
  std::vector<std::uint8_t> body;
  std::optional<std::uint32_t> declaredSize;
};

WaveFormat PcmFormat(std::int32_t rate, std::int16_t bits, std::int16_t channels);
// The bytes of a format chunk: the record's first `length` bytes (16 for
// plain PCM), zero-padded beyond the record.
std::vector<std::uint8_t> FormatBody(const WaveFormat& format, std::size_t length = 16);
// Deterministic, non-repeating sample bytes.
std::vector<std::uint8_t> PatternBytes(std::size_t n, std::uint32_t seed = 1);

class CWaveTest : public PlatformTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const;
  std::u16string WidePath(const std::string& name) const;

  // RIFF file of form `form` holding `chunks` in order.
  std::u16string WriteRiff(const std::string& name, const std::string& form, const std::vector<RiffChunk>& chunks);
  // The canonical 44-byte-header PCM file.
  std::u16string WritePcm(const std::string& name, const WaveFormat& format, const std::vector<std::uint8_t>& data);

  // Runs the message loop until a DonePlay event beyond those seen so far
  // has been raised, or `timeout` of platform time has passed.
  bool RunUntilDonePlay(platform::Duration timeout = std::chrono::seconds(60));

  // Dispatches the window's messages one at a time, moving virtual time on
  // when none is pending, until `stop` holds after a dispatch. Lets a test
  // act between two notifications.
  bool PumpUntil(const std::function<bool()>& stop, platform::Duration timeout = std::chrono::seconds(60));

  ResultCode Play(const std::u16string& file, std::int32_t device, std::int32_t bufferSize) {
    return wave_->PlayStart(file, device, bufferSize);
  }

  std::unique_ptr<platform::ControlSite> site_;
  std::unique_ptr<cWave> wave_;
  std::vector<ErrRecord> errs_;
  int donePlays_ = 0;

 private:
  std::filesystem::path dir_;
  int donePlaysSeen_ = 0;
};

// The control initialised, and a connected call on simulated line 0, whose
// wave output (device 1) carries what the control plays to the far end.
class CWaveLineTest : public CWaveTest {
 protected:
  void SetUp() override {
    CWaveTest::SetUp();
    ASSERT_EQ(wave_->Init(), 0);
    call_.emplace();
    call_->Connect();
  }
  std::optional<LineCall> call_;
};

}  // namespace corvane::testing
