// Opening the file to be played: its format, where its data lies, and the
// three playback buffers.
#include <cstring>
#include <string>

#include "corvane/arith.h"
#include "corvane/cwave.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/mmio.h"
#include "corvane/text.h"
#include "wave/buffer_size.h"
#include "wave/locked_block.h"
#include "wave/wave_locator.h"

namespace corvane {

namespace {
const char* OpenFileStepText(WaveStep step) {
  switch (step) {
    case WaveStep::kRiffDescent: return "OpenFile:mmioDescendParent:Not wave file";
    case WaveStep::kFormatSearch: return "OpenFile:mmioDescend:Couldn't get format chunk";
    case WaveStep::kFormatRead: return "mmioReadString:mmioDescend:Error reading format";
    case WaveStep::kDataSearch: return "mmioReadString:mmioDescend:Couldn't get data chunk";
  }
  return "";
}
}  // namespace

ResultCode cWave::OpenFile(const std::u16string& File) {
  if (File.empty()) return 0;
  platform::MMIOINFO info{};
  const std::string name = text::ToAnsi(File);
  g_hmmioPlay = platform::mmioOpenA(name.c_str(), &info, platform::MMIO_READ);
  if (g_hmmioPlay == 0) {
    RaiseErrLastError("OpenFile:mmioOpen:Error opening input file", 0, platform::GetLastError());
    return cwave_code::kCannotOpenFile;
  }

  const WaveLocation where = LocateWaveData(g_hmmioPlay, g_FormatChunk);
  if (where.result != 0) {
    CloseFile();
    RaiseErrLastError(OpenFileStepText(where.failedStep), where.result, where.lastError);
    return where.result;
  }
  g_FormatChunkLength = where.formatLength;
  std::memcpy(&g_FormatFile, g_FormatChunk, sizeof g_FormatFile);

  g_DataStart = platform::mmioSeek(g_hmmioPlay, 0, SEEK_CUR);
  g_DataSize = arith::ToInt32(where.data.cksize);
  // The data must end within the 32-bit offsets of the file.
  arith::Add(g_DataStart, g_DataSize);

  // A buffer size left to the control is worked out once the device has
  // taken the format (OpenWaveOut), so that a format the device refuses is
  // refused with the device's code whatever the buffer size.
  if (g_BufferSizeOut != 0) {
    if (ResultCode r = AllocatePlayBuffers()) {
      CloseFile();
      return r;
    }
  }
  g_FileOpen = true;
  return 0;
}

ResultCode cWave::CloseFile() {
  const platform::MMRESULT r = platform::mmioClose(g_hmmioPlay, 0);
  g_hmmioPlay = 0;
  g_FileOpen = false;
  return static_cast<ResultCode>(r);
}

ResultCode cWave::AllocatePlayBuffers() {
  if (g_BufferSizeOut == 0) g_BufferSizeOut = PlayBufferSize(g_FormatFile);
  // Buffers that hold nothing would make the playback go round without
  // ever reading.
  if (g_BufferSizeOut <= 0) return static_cast<ResultCode>(platform::MMSYSERR_INVALPARAM);
  ReleasePlayBuffers();
  for (int i = 0; i < kBuffers; ++i) {
    g_hMemOut[i] = platform::MemAlloc(static_cast<std::size_t>(g_BufferSizeOut));
    if (g_hMemOut[i] != 0) g_pBufOut[i] = static_cast<std::uint8_t*>(platform::MemLock(g_hMemOut[i]));
    if (g_pBufOut[i] == nullptr) {
      const std::uint32_t lastError = platform::GetLastError();
      ReleasePlayBuffers();
      RaiseErrLastError("OpenFile:MemAlloc:Couldn't allocate buffer", platform::MMSYSERR_NOMEM, lastError);
      return static_cast<ResultCode>(platform::MMSYSERR_NOMEM);
    }
  }
  return 0;
}

void cWave::ReleasePlayBuffers() {
  for (int i = 0; i < kBuffers; ++i) ReleaseLockedBlock(g_hMemOut[i], g_pBufOut[i]);
}

void cWave::CopyWaveFormat(const WaveFormat& source, WaveFormat& destination) {
  std::memcpy(&destination, &source, sizeof destination);
}

}  // namespace corvane
