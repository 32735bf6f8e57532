// Details of a wave file, read without disturbing a file that is playing:
// the query has its own file and format buffer.
#include <cmath>
#include <cstring>
#include <string>

#include "corvane/arith.h"
#include "corvane/cwave.h"
#include "corvane/platform/mmio.h"
#include "corvane/text.h"
#include "wave/wave_locator.h"

namespace corvane {

namespace {
// Closes the query's file on every way out, a fault included.
class FileCloser {
 public:
  explicit FileCloser(platform::HMMIO file) : file_(file) {}
  ~FileCloser() { platform::mmioClose(file_, 0); }
  // Not copyable, since each copy would close the same handle again.
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  platform::HMMIO file_;
};
}  // namespace

ResultCode cWave::GetDetailsWaveFile(const std::u16string& WaveFile, WaveFileDetails& WaveFileDetailsType) {
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  // An empty name counts as success and leaves the caller's record as it was.
  if (WaveFile.empty()) return 0;
  platform::MMIOINFO info{};
  const std::string name = text::ToAnsi(WaveFile);
  const platform::HMMIO file = platform::mmioOpenA(name.c_str(), &info, platform::MMIO_READ);
  if (file == 0) return cwave_code::kCannotOpenFile;
  // Made only after the open is known to have succeeded; from here the early return and the
  // exception below both close the file.
  FileCloser closer(file);

  std::uint8_t chunk[kFormatChunkBytes];
  const WaveLocation where = LocateWaveData(file, chunk);
  // Nothing has been written to the caller's record yet, so a file that fails here leaves it
  // unchanged.
  if (where.result != 0) return where.result;
  WaveFormat format;
  std::memcpy(&format, chunk, sizeof format);

  WaveFileDetails& d = WaveFileDetailsType;
  d.FileName = SplitFileName(WaveFile);
  // The path is whatever precedes the name, separator included: with "b.wav" split from
  // "C:\a\b.wav" it is "C:\a\".
  d.FilePath = WaveFile.substr(0, WaveFile.size() - d.FileName.size());
  // Floating-point division by zero would yield infinity, not a fault, so zero is tested first.
  // The name and path are already stored when this throws.
  if (format.nAvgBytesPerSec == 0) throw DivisionByZeroError();
  // Whole seconds, with the fraction dropped: 40000 data bytes at 16000 bytes per second are 2.5,
  // stored as 2.
  d.SecondsLength = arith::ToInt32(static_cast<std::int64_t>(
      std::trunc(static_cast<double>(where.data.cksize) / format.nAvgBytesPerSec)));
  d.wFormatTag = format.wFormatTag;
  d.nChannels = format.nChannels;
  d.nSamplesPerSec = format.nSamplesPerSec;
  d.nAvgBytesPerSec = format.nAvgBytesPerSec;
  d.nBlockAlign = format.nBlockAlign;
  d.wBitsPerSample = format.wBitsPerSample;
  d.cbSize = format.cbSize;
  return 0;
}

// Runs GetDetailsWaveFile on a local record and copies it out whatever the result, so after a
// failure or an empty name the caller's variables hold a fresh record's values. An exception
// passes through before the copies and leaves them alone.
ResultCode cWave::GetDetailsWaveFileX(const std::u16string& WaveFile, std::int16_t& wFormatTag,
                                      std::int16_t& nChannels, std::int32_t& nSamplesPerSec,
                                      std::int32_t& nAvgBytesPerSec, std::int16_t& nBlockAlign,
                                      std::int16_t& wBitsPerSample, std::int16_t& cbSize, std::u16string& FileName,
                                      std::u16string& FilePath, std::int32_t& SecondsLength) {
  // Checked here as well so that a refused call does not reach the copies below.
  if (!OnOwnThread()) return cwave_code::kWrongThread;
  WaveFileDetails d;
  const ResultCode r = GetDetailsWaveFile(WaveFile, d);
  wFormatTag = d.wFormatTag;
  nChannels = d.nChannels;
  nSamplesPerSec = d.nSamplesPerSec;
  nAvgBytesPerSec = d.nAvgBytesPerSec;
  nBlockAlign = d.nBlockAlign;
  wBitsPerSample = d.wBitsPerSample;
  cbSize = d.cbSize;
  FileName = d.FileName;
  FilePath = d.FilePath;
  SecondsLength = d.SecondsLength;
  return r;
}

}  // namespace corvane
