// Printing what the controls report, shared by the example programs so that
// each of them shows only its own call flow.
#pragma once

#include <corvane/cwave.h>
#include <corvane/text.h>

#include <cstdio>
#include <string>

namespace example {

// A step and the result code it returned.
inline void Say(const char* what, corvane::ResultCode result = 0) { std::printf("%-28s %d\n", what, result); }

// Every Err event of the wave control, as it comes: the procedure and step,
// the platform's code and its text (the system's own for file errors).
inline void PrintErrors(corvane::cWave& wave) {
  wave.Events.Err = [](const std::u16string& function, std::int32_t number, const std::u16string& description) {
    std::printf("Err %s %d %s\n", corvane::text::ToUtf8(function).c_str(), number,
                corvane::text::ToUtf8(description).c_str());
  };
}

// The recorded file as the control reads it back; the program's exit
// status: 0 when the file is there.
inline int ReportRecording(corvane::cWave& wave, const std::u16string& file) {
  corvane::WaveFileDetails details;
  if (const corvane::ResultCode r = wave.GetDetailsWaveFile(file, details); r != 0) {
    std::fprintf(stderr, "no recording: %s\n", corvane::text::ToUtf8(wave.WaveInErrText(r)).c_str());
    return 1;
  }
  std::printf("recorded %s: %d s at %d Hz in %s\n", corvane::text::ToUtf8(details.FileName).c_str(),
              details.SecondsLength, details.nSamplesPerSec, corvane::text::ToUtf8(details.FilePath).c_str());
  return 0;
}

}  // namespace example
