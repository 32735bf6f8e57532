// cWave, the wave audio control: plays RIFF/WAVE files on a wave-out device,
// reports file and device details, checks formats and gives error texts.
//
// Everything runs on the thread that owns the control's window, which must
// run a message loop: the wave devices post their notifications to that
// window, and the control receives them as a message-routing subscriber.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/cwave_types.h"
#include "corvane/msubclass.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/mmio.h"
#include "corvane/platform/wave_device.h"
#include "corvane/types.h"

namespace corvane {

// The last element of a backslash-separated path: the whole path when it has
// no backslash, empty when it ends with one.
std::u16string SplitFileName(std::u16string_view path);

class cWave : public ISubclass {
 public:
  // The control takes its window and size from the site it is placed on.
  explicit cWave(platform::ControlSite& site);
  ~cWave() override;
  cWave(const cWave&) = delete;
  cWave& operator=(const cWave&) = delete;

  cWaveEvents Events;

  // Lifecycle and state.
  ResultCode Init();
  ResultCode DeInit();
  CtlBool IsPlaying() const;
  CtlBool IsPausedOut() const;
  CtlBool DonePlay() const;

  // File details.
  ResultCode GetDetailsWaveFile(const std::u16string& WaveFile, WaveFileDetails& WaveFileDetailsType);
  ResultCode GetDetailsWaveFileX(const std::u16string& WaveFile, std::int16_t& wFormatTag, std::int16_t& nChannels,
                                 std::int32_t& nSamplesPerSec, std::int32_t& nAvgBytesPerSec,
                                 std::int16_t& nBlockAlign, std::int16_t& wBitsPerSample, std::int16_t& cbSize,
                                 std::u16string& FileName, std::u16string& FilePath, std::int32_t& SecondsLength);

  // Playback.
  ResultCode PlayStart(const std::u16string& File);
  ResultCode PlayStart(const std::u16string& File, std::int32_t& DeviceIndex);
  ResultCode PlayStart(const std::u16string& File, std::int32_t& DeviceIndex, std::int32_t& BufferSize);
  ResultCode PlayStop();
  ResultCode PlayPause();
  ResultCode PlayUnPause();

  // Position and seeking.
  std::int32_t GetPositionSlider();
  std::int32_t FileSeek(std::int32_t& lPosition);
  std::int32_t FileSeekSec(const std::int32_t& lPositionSec);
  std::int32_t GetPositionSeconds();
  std::u16string GetSecondsAsTimeString(const std::int32_t& Seconds) const;

  // Devices, formats and error texts.
  std::int32_t NumOfWaveDevices(std::int32_t inOut) const;
  ResultCode GetDetailsDevice(std::int32_t DeviceIndex, WaveDeviceDetails& DeviceDetails, std::int32_t inOut) const;
  ResultCode GetDetailsDeviceX(std::int32_t DeviceIndex, std::u16string& DeviceName, std::u16string& DeviceDriver,
                               std::int16_t& DeviceChannels, std::int32_t& DeviceFormat, std::int32_t inOut) const;
  ResultCode CheckDeviceFormat(std::int32_t DeviceIndex, const std::int32_t& iInOut,
                               const WaveFormat& ChkFormat) const;
  ResultCode CheckDeviceFormatX(std::int32_t DeviceIndex, std::int32_t iInOut, std::int32_t nSamplesPerSec,
                                std::int16_t wBitsPerSample, std::int16_t nChannels, std::int16_t cbSize) const;
  std::u16string WaveOutErrText(std::int32_t lErrNum) const;
  std::u16string WaveInErrText(std::int32_t ErrNum) const;

  // Copies one format record into another.
  static void CopyWaveFormat(const WaveFormat& source, WaveFormat& destination);

  // The message-routing subscriber.
  EMsgResponse MsgResponse() const override;
  void MsgResponse(EMsgResponse value) override;
  std::int32_t WindowProc(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam) override;

 private:
  // Three playback buffers circulate; their arrays have room for one more,
  // which is never used.
  static constexpr int kBuffers = 3;
  static constexpr int kBufferSlots = kBuffers + 1;

  // Container notifications.
  void Resize();

  // The Err event convention.
  void RaiseErr(std::string_view functionName, std::int32_t number, const std::u16string& description);
  // Err with the decimal text of a captured last-error value.
  void RaiseErrLastError(std::string_view functionName, std::int32_t number, std::uint32_t lastError);
  void RaiseDonePlay();

  // File reader.
  ResultCode OpenFile(const std::u16string& File);
  ResultCode CloseFile();
  ResultCode AllocatePlayBuffers();
  void ReleasePlayBuffers();

  // Playback engine.
  ResultCode OpenWaveOut(std::int32_t DeviceIndex);
  void AbandonStart();
  void WindowProcOut(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam);
  void WindowProcIn(WindowHandle hWnd, MessageId iMsg, WParam wParam, LParam lParam);
  void RefillBuffer(int c);
  void CountReturnedBuffer();
  ResultCode StopPlayProc();
  ResultCode StopPlayWave();
  void ReleasePlaybackAtDeInit();

  // Position.
  std::int32_t GetLengthBlocks() const;
  std::int32_t GetPlayBlock() const;
  std::int32_t FileOffset() const;
  void SetPlayBase(std::int32_t offset);

  platform::ControlSite& site_;

  WindowHandle g_hWnd = 0;
  bool g_PlayDone = false;
  bool g_PausedOut = false;
  bool g_Playing = false;
  WaveFormat g_FormatFile;
  platform::HWAVEOUT g_hWaveOut = 0;
  platform::HMMIO g_hmmioPlay = 0;
  std::int32_t g_DataStart = 0;
  std::int32_t g_DataSize = 0;
  std::uint8_t g_FormatChunk[kFormatChunkBytes] = {};
  std::int32_t g_PlayBase = 0;
  // Device bytes already played when g_PlayBase was last set, so that the
  // play block continues from a seek's new offset.
  std::int32_t g_PlayedAtBase = 0;
  platform::MemHandle g_hMemOut[kBufferSlots] = {};
  std::uint8_t* g_pBufOut[kBufferSlots] = {};
  platform::WAVEHDR hdr[kBufferSlots] = {};
  std::int32_t g_BufferSizeOut = 0;
  bool g_MoreToPlay = false;
  bool g_FileOpen = false;
  std::int32_t g_DoneCount = 0;
  std::int32_t g_RemainingOut = 0;
  std::int32_t g_CurBufOut = 0;
  // Bytes of g_FormatChunk that the format chunk filled.
  std::int32_t g_FormatChunkLength = 0;
  // Devices whose close notification is still to come: of playbacks that
  // ended (each raises DonePlay), and of devices closed by a start that
  // failed (raise nothing).
  std::vector<platform::HWAVEOUT> g_ClosingOut;
  std::vector<platform::HWAVEOUT> g_SilentOut;
};

}  // namespace corvane
