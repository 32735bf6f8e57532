// Shared pieces of the wave device tests: a window that logs the device
// notifications it receives (with the virtual time of their arrival),
// buffers with their headers, and format records.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/wave_device.h"
#include "corvane/platform/window.h"
#include "platform/wavfile/wav_file.h"
#include "platform/wavedev/wave_format.h"
#include "support/platform_fixture.h"

namespace corvane::testing {

struct Notification {
  MessageId message;
  WParam wParam;
  LParam lParam;
  std::int64_t atMs;
};

inline std::vector<Notification>& NotificationLog() {
  static std::vector<Notification> log;
  return log;
}

inline std::int32_t LoggingProc(WindowHandle, MessageId msg, WParam wParam, LParam lParam) {
  if (msg >= platform::MM_WOM_OPEN && msg <= platform::MM_WIM_DATA)
    NotificationLog().push_back({msg, wParam, lParam, platform::Clock::Now().count() / 1000});
  return 0;
}

inline platform::WAVEFORMATEX PcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
  return platform::wavedev::MakePcmFormat(rate, bits, channels);
}

// A file name in the temporary folder that no other test process uses at
// the same time.
inline std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "corvane_" + std::to_string(::getpid()) + "_" + name;
}

// Writes a RIFF/WAVE file through the WAV module: the format record (and
// its cbSize extra bytes, for formats that have them) and a data chunk.
inline void WriteWavFile(const std::string& path, const platform::WAVEFORMATEX& format,
                         const std::vector<std::uint8_t>& data, const std::vector<std::uint8_t>& extra = {}) {
  ASSERT_EQ(platform::wavfile::WriteWavFile(path, format, data, extra), 0) << path;
}

// A buffer and its header, the header pointing at the bytes.
struct Buffer {
  explicit Buffer(std::size_t size, std::uint8_t fill = 0) : bytes(size, fill) {
    std::memset(&header, 0, sizeof(header));
    header.lpData = reinterpret_cast<char*>(bytes.data());
    header.dwBufferLength = static_cast<std::uint32_t>(size);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  std::vector<std::uint8_t> bytes;
  platform::WAVEHDR header;
  LParam address() const { return reinterpret_cast<LParam>(&header); }
};

class WaveTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    NotificationLog().clear();
    hwnd_ = platform::CreateWindow({.procedure = LoggingProc});
    ASSERT_NE(hwnd_, 0);
  }

  // The notifications of one kind, in arrival order.
  static std::vector<Notification> Received(MessageId message) {
    std::vector<Notification> out;
    for (const Notification& n : NotificationLog())
      if (n.message == message) out.push_back(n);
    return out;
  }
  static std::vector<MessageId> Messages() {
    std::vector<MessageId> out;
    for (const Notification& n : NotificationLog()) out.push_back(n.message);
    return out;
  }

  // Buffers live as long as the fixture, so a device still holding one
  // when a test ends is reset before the memory goes.
  Buffer& NewBuffer(std::size_t size, std::uint8_t fill = 0) {
    buffers_.push_back(std::make_unique<Buffer>(size, fill));
    return *buffers_.back();
  }

  std::uintptr_t callback() const { return static_cast<std::uintptr_t>(hwnd_); }

  WindowHandle hwnd_ = 0;
  std::vector<std::unique_ptr<Buffer>> buffers_;
};

}  // namespace corvane::testing
