// cWave, the wave audio control: plays RIFF/WAVE files on a wave-out device,
// records a wave-in device into RIFF/WAVE files (with a level meter, an 8 kHz
// 16-bit mono copy of every block for the host, trailing-silence cutting and
// an optional echo to a second output device), reports file and device
// details, checks formats and gives error texts.
//
// Everything runs on the thread that owns the control's window, which must
// run a message loop: the wave devices post their notifications to that
// window, and the control receives them as a message-routing subscriber.
// The control belongs to the thread that created it (create its site on
// the same thread). Called from any other thread, a method does nothing:
// one with a result code returns cwave_code::kWrongThread, any other
// throws WrongThreadError, and WindowProc returns 0. The texts
// (WaveOutErrText, WaveInErrText, GetSecondsAsTimeString), MsgResponse,
// CopyWaveFormat and SplitFileName read no state and answer from any
// thread. The destructor, which cannot refuse, aborts the program when run
// on another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/cwave_types.h"
#include "corvane/host.h"
#include "corvane/msubclass.h"
#include "corvane/platform/acm.h"
#include "corvane/platform/control_container.h"
#include "corvane/platform/memory.h"
#include "corvane/platform/message_loop.h"
#include "corvane/platform/mmio.h"
#include "corvane/platform/wave_device.h"
#include "corvane/types.h"

namespace corvane {

// The last element of a path, split at '/' (a backslash is an ordinary
// character of a file name): the whole path when it has no '/', empty when
// it ends with one.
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
  // DeviceIndex defaults to -1, the wave mapper; BufferSize, the bytes of
  // each of the three buffers, to 800 (0 sizes them from the format).
  ResultCode PlayStart(const std::u16string& File);
  ResultCode PlayStart(const std::u16string& File, std::int32_t DeviceIndex);
  ResultCode PlayStart(const std::u16string& File, std::int32_t DeviceIndex, std::int32_t BufferSize);
  ResultCode PlayStop();
  ResultCode PlayPause();
  ResultCode PlayUnPause();

  // Recording. BufferSize defaults to 8000 bytes, DeviceIndex -1 is the
  // wave mapper; an empty file name records without a file.
  ResultCode RecordStart(std::int32_t DeviceIndex, const std::u16string& sFileName, const WaveFormat& InputFormat);
  ResultCode RecordStart(std::int32_t DeviceIndex, const std::u16string& sFileName, const WaveFormat& InputFormat,
                         std::int32_t BufferSize);
  ResultCode RecordStartX(std::int32_t DeviceIndex, const std::u16string& sFileName, std::int32_t nSamplesPerSec,
                          std::int32_t wBitsPerSample, std::int32_t nChannels, std::int32_t BufferSize);
  ResultCode RecordStop();
  ResultCode RecordPause();
  ResultCode RecordUnPause();
  CtlBool IsRecording() const;
  CtlBool IsPausedIn() const;

  // Metering and silence cutting. A write that changes a value tells the
  // container, naming the property.
  CtlBool MeterIn() const;
  void MeterIn(CtlBool value);
  CtlBool CutSilence() const;
  void CutSilence(CtlBool value);
  std::int32_t CutSilenceVal() const;
  void CutSilenceVal(std::int32_t value);

  // Pre-screen monitoring: every recorded block is echoed to this output
  // device until PreScreenClose. ToDeviceIndex -1 is the wave mapper.
  ResultCode PreScreenOpen(const WaveFormat& WaveFormatPreScreen, std::int32_t ToDeviceIndex = -1);
  ResultCode PreScreenOpenX(std::int32_t nSamplesPerSec, std::int16_t wBitsPerSample, std::int16_t nChannels,
                            std::int32_t ToDeviceIndex);
  ResultCode PreScreenClose();
  CtlBool IsPreScreen() const;

  // Position and seeking.
  std::int32_t GetPositionSlider();
  // lPosition is a percentage of the data on entry and the block the seek
  // aimed at on return.
  std::int32_t FileSeek(std::int32_t& lPosition);
  std::int32_t FileSeekSec(std::int32_t lPositionSec);
  std::int32_t GetPositionSeconds();
  std::u16string GetSecondsAsTimeString(std::int32_t Seconds) const;

  // Devices, formats and error texts.
  std::int32_t NumOfWaveDevices(std::int32_t inOut) const;
  ResultCode GetDetailsDevice(std::int32_t DeviceIndex, WaveDeviceDetails& DeviceDetails, std::int32_t inOut) const;
  ResultCode GetDetailsDeviceX(std::int32_t DeviceIndex, std::u16string& DeviceName, std::u16string& DeviceDriver,
                               std::int16_t& DeviceChannels, std::int32_t& DeviceFormat, std::int32_t inOut) const;
  ResultCode CheckDeviceFormat(std::int32_t DeviceIndex, std::int32_t iInOut,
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

  // Whether the caller runs on the control's own thread; the form for
  // methods without a result code throws WrongThreadError naming `method`.
  bool OnOwnThread() const;
  void RequireOwnThread(const char* method) const;

  // Container notifications.
  void Resize();

  // The Err event convention.
  void RaiseErr(std::string_view functionName, std::int32_t number, const std::u16string& description);
  // Err with the system's text of a captured last-error value.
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

  // Analysis conversion.
  ResultCode ACMOpen(platform::HACMSTREAM& stream, const WaveFormat& source, const WaveFormat& destination);
  ResultCode ACMClose(platform::HACMSTREAM stream);
  ResultCode acmConverIn(platform::HACMSTREAM stream, char* source, std::uint32_t sourceLength, int block,
                         char*& converted, std::uint32_t& convertedSize);
  ResultCode OpenVisIn();
  ResultCode CloseVisIn();
  void ReleaseConvertedBlock(int block);

  // Recording engine.
  ResultCode StartRecording(std::int32_t device);
  ResultCode StopRecordProc();
  // Echo, analysis and write of a filled buffer as its notification does
  // them; false when the control was stopped or destroyed by a handler on
  // the way.
  bool HandleRecordedBlock(int i);
  // The write step of a block: nothing while paused, through silence
  // cutting when it is on.
  void WriteRecordedBlock(int i);
  // What the device captured and the control has not handled yet, written
  // in order at the stop.
  void WriteCapturedAtStop();
  void HandBackBuffer(int i);
  void ReleaseRecordBuffers();
  // A recording, or what a start that failed left open.
  bool RecordingHeld() const;

  // WAV file writer.
  bool OpenFileIn(const std::u16string& name, const WaveFormat& format);
  bool WriteWaveFormatHeader(const WaveFormat& format);
  std::int32_t WriteFileIn(const char* address, std::int32_t count);
  // Brings the header's sizes up to date and hands everything buffered to
  // the file, so that the file on disk is complete as it stands.
  void UpdateFileIn();
  std::uint32_t FramesIn(std::uint32_t audio) const;
  void CloseFileIn();

  // Metering and silence cutting.
  void MeterProc(platform::WAVEHDR& record, int block);
  void CutSilenceWrite(int i);
  void DiscardHeldData();

  // Pre-screen.
  void PreScreenEcho(int i);

  // Position.
  std::int32_t GetLengthBlocks() const;
  std::int32_t GetPlayBlock() const;
  std::int32_t FileOffset() const;
  void SetPlayBase(std::int32_t offset);

  platform::ControlSite& site_;
  // The thread that created the control: the one all its methods run on.
  platform::ThreadId ownThread_ = platform::CurrentThreadId();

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

  // Recording.
  bool g_Recording = false;
  bool g_WaveInStarted = false;
  bool g_PausedIn = false;
  platform::HWAVEIN g_hWaveIn = 0;
  WaveFormat g_FormatIn;
  std::int32_t g_BufferSizeIn = 0;
  platform::MemHandle g_hMemIn[4] = {};
  char* g_pBufIn[4] = {};
  platform::WAVEHDR hdrIn[4] = {};
  std::int32_t g_CurBufIn = 0;
  bool g_FileOpenIn = false;
  // The device is open, also after a start that failed.
  bool g_DeviceOpenIn = false;
  // Buffers the device holds or has handed back without the control having
  // handled them yet.
  bool g_QueuedIn[4] = {};
  // The buffer whose notification is being handled and which is not
  // written yet; -1 when none.
  int g_BlockInHand = -1;
  // Counts stops, so a handler can tell that a host event stopped the
  // recording under it.
  std::uint32_t g_StopCount = 0;
  bool g_Stopping = false;

  // WAV file writer.
  platform::HMMIO g_hmmioRec = 0;
  platform::MMCKINFO g_ckRIFF = {};
  platform::MMCKINFO g_ckSub = {};
  const platform::MMCKINFO g_ckBlank = {};
  // Audio bytes written since the header's sizes were last brought up to
  // date.
  bool g_FileInDirty = false;
  // Bytes 4 to 67 of the file as they read with the current sizes.
  std::uint8_t g_HeaderIn[64] = {};
  bool g_HeaderInValid = false;

  // Analysis conversion.
  platform::HACMSTREAM g_hACMStreamVis = 0;
  WaveFormat g_FormatVis;
  bool g_VisOpen = false;
  platform::WAVEHDR hdrACMIn[4] = {};
  platform::MemHandle g_hMemACMIn[4] = {};

  // Metering and silence cutting.
  // Kept as the 16-bit values written: 1 and -1 are both true, and
  // different values.
  CtlBool g_MeterIn = CtlFalse;
  CtlBool g_CutSilence = CtlFalse;
  std::int32_t g_CutSilenceVal = 0;
  std::int32_t g_CutDirectCount = 0;
  std::int32_t g_HeldBytes = 0;
  // Held blocks, oldest first, each as long as it was recorded.
  std::vector<std::vector<char>> g_HeldData;
  bool g_SoundIn = false;

  // Pre-screen.
  platform::HWAVEOUT g_hWaveOutPre = 0;
  platform::WAVEHDR hdrPre[4] = {};
  std::int32_t g_CurBufPre = 0;
  bool g_PreScreen = false;
  WaveFormat g_FormatPre;

  // Set by the destructor: no host code runs from a control being
  // destroyed, the container's listeners included.
  bool g_Destroying = false;
  // Expires when the control is destroyed: a handler that raised an event
  // checks it before it touches the control again.
  std::shared_ptr<bool> g_Alive = std::make_shared<bool>(true);
};

}  // namespace corvane
