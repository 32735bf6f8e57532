// Texts of result codes: the control's own codes, and the platform's wave
// error texts for every other value.
#include <cstring>
#include <string>
#include <string_view>

#include "corvane/cwave.h"
#include "corvane/platform/wave_device.h"
#include "corvane/text.h"

namespace corvane {

namespace {

// Characters without the terminator; the buffer is one longer, so the text stays terminated even
// when all 200 are used.
constexpr std::size_t kTextField = 200;

// The platform's text for a code, as its text service writes it into a
// 200-character field, with blanks removed from both ends.
std::u16string PlatformText(std::int32_t code) {
  // Zeroed, so a call that writes nothing leaves an empty text and the function returns an empty
  // string.
  char field[kTextField + 1] = {};
  platform::waveInGetErrorTextA(static_cast<platform::MMRESULT>(code), field, kTextField);
  std::string_view text(field, strnlen(field, kTextField));
  const auto first = text.find_first_not_of(' ');
  // A blank or empty field ends here; substr with npos as its start would throw.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  // For "  ab " first is 2 and last is 3, so two characters are kept. Only spaces are trimmed, not
  // tabs or line ends.
  return text::FromAnsi(text.substr(first, last - first + 1));
}

// These three texts are common to both directions; the "already" texts differ in wording and so
// stand in each method.
constexpr const char* kOpenFileText = "Sonrelle - Error Open File";
constexpr const char* kNotWaveText = "Sonrelle - Not wave file";
constexpr const char* kWrongThreadText = "Sonrelle - Called on another thread than the control's own.";

}  // namespace

// Depends on its argument alone and reads no member, so it has no thread check. A code without a
// case goes to PlatformText, which asks the input side's text service for output codes as well.
std::u16string cWave::WaveOutErrText(std::int32_t lErrNum) const {
  switch (lErrNum) {
    case cwave_code::kCannotOpenFile: return text::FromAnsi(kOpenFileText);
    case cwave_code::kNotWaveFile: return text::FromAnsi(kNotWaveText);
    case cwave_code::kAlreadyPlaying:
      return text::FromAnsi("Sonrelle - Control already playing, use the PlayStop function to stop playing.");
    case cwave_code::kAlreadyRecording:
      return text::FromAnsi("Sonrelle - Control already recording, use the RecordStop function to stop recording.");
    case cwave_code::kWrongThread: return text::FromAnsi(kWrongThreadText);
    default: return PlatformText(lErrNum);
  }
}

// Has the same cases as WaveOutErrText. A new control code needs a case in both, or it is looked
// up as a platform code.
std::u16string cWave::WaveInErrText(std::int32_t ErrNum) const {
  switch (ErrNum) {
    case cwave_code::kCannotOpenFile: return text::FromAnsi(kOpenFileText);
    case cwave_code::kNotWaveFile: return text::FromAnsi(kNotWaveText);
    case cwave_code::kAlreadyPlaying:
      return text::FromAnsi(
          "Sonrelle - The control is already playing, use the PlayStop function to stop playing.");
    case cwave_code::kAlreadyRecording:
      return text::FromAnsi(
          "Sonrelle - The control is already recording, use the RecordStop function to stop recording.");
    case cwave_code::kWrongThread: return text::FromAnsi(kWrongThreadText);
    default: return PlatformText(ErrNum);
  }
}

}  // namespace corvane
