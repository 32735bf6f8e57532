// The wave output service calls.
#include "corvane/platform/acm.h"
#include "corvane/platform/wave_device.h"
#include "platform/wavedev/device_table.h"
#include "platform/wavedev/open_devices.h"
#include "platform/wavedev/wave_fault.h"
#include "platform/wavedev/wave_header.h"
#include "platform/wavedev/wave_open.h"

namespace corvane::platform {

using wavedev::OpenOutputs;

MMRESULT waveOutOpen(HWAVEOUT* phwo, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback,
                     std::uintptr_t, std::uint32_t fdwOpen) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutOpen")) return *r;
  wavedev::OpenRequest req;
  if (MMRESULT r = wavedev::CheckOpen(wavedev::DeviceDirection::kOutput, phwo, uDeviceID, pwfx, dwCallback, fdwOpen, req))
    return r;
  // The query has been answered by the route alone; whether the device can be opened now is not
  // tested.
  if (req.query) return MMSYSERR_NOERROR;
  const wavedev::DeviceRoute& route = req.route;
  const wavedev::FormatRecord& client = req.client;

  std::unique_ptr<wavedev::StreamConverter> converter;
  // Playback converts from the client's format to the device's own, so the client's record is
  // passed first.
  if (route.converts && !(converter = wavedev::OpenStreamConverter(client.get(), &route.native)))
    return WAVERR_BADFORMAT;
  std::shared_ptr<WaveOutBackend> device = wavedev::OutputDevice(route.deviceId);
  std::unique_ptr<WaveRenderSession> session = device ? device->OpenRender(route.native) : nullptr;
  if (!session) return MMSYSERR_ALLOCATED;
  // The stream counts in client bytes and takes only the block size of the device format, to cut
  // what it renders to whole device blocks.
  auto stream = std::make_shared<wavedev::WaveOutStream>(client.header(), route.native.nBlockAlign,
                                                         std::move(session), std::move(converter), req.notify);
  const HWAVEOUT handle = OpenOutputs().Add(stream);
  if (handle == 0) return MMSYSERR_NOMEM;
  stream->SetHandle(handle);
  // Only after the handle is set: once the feed is attached the session can call into the stream,
  // whose messages carry the handle.
  stream->AttachClock();
  *phwo = handle;
  req.notify.Post(MM_WOM_OPEN, handle, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutPrepareHeader")) return *r;
  if (!OpenOutputs().Get(hwo)) return MMSYSERR_INVALHANDLE;
  return wavedev::PrepareHeader(pwh, cbwh);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutUnprepareHeader")) return *r;
  if (!OpenOutputs().Get(hwo)) return MMSYSERR_INVALHANDLE;
  return wavedev::UnprepareHeader(pwh, cbwh);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, std::uint32_t cbwh) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutWrite")) return *r;
  auto stream = OpenOutputs().Get(hwo);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (MMRESULT r = wavedev::CheckQueueable(pwh, cbwh)) return r;
  // Write copies or converts the bytes before it returns, but the header itself stays in use until
  // WHDR_DONE is set.
  return stream->Write(pwh);
}

MMRESULT waveOutPause(HWAVEOUT hwo) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutPause")) return *r;
  auto stream = OpenOutputs().Get(hwo);
  if (!stream) return MMSYSERR_INVALHANDLE;
  stream->Pause();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT hwo) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutRestart")) return *r;
  auto stream = OpenOutputs().Get(hwo);
  if (!stream) return MMSYSERR_INVALHANDLE;
  stream->Restart();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutReset")) return *r;
  auto stream = OpenOutputs().Get(hwo);
  if (!stream) return MMSYSERR_INVALHANDLE;
  // Queued buffers come back as done without playing on, and the position returns to 0. A paused
  // stream stays paused, so later writes wait for waveOutRestart.
  stream->Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutClose")) return *r;
  auto stream = OpenOutputs().Get(hwo);
  if (!stream) return MMSYSERR_INVALHANDLE;
  // Refused while a buffer is queued or, on a session with its own clock, pulled but not yet
  // heard. The handle then stays open, so the caller can wait or reset and close again.
  if (!stream->Close()) return WAVERR_STILLPLAYING;
  OpenOutputs().Remove(hwo);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, MMTIME* pmmt, std::uint32_t cbmmt) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveOutGetPosition")) return *r;
  auto stream = OpenOutputs().Get(hwo);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (pmmt == nullptr || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  const std::uint64_t bytes = stream->PlayedBytes();
  // Samples and time follow the stream's pace, as the playing does.
  const StreamPace pace = StreamPaceOf(stream->format());
  // 128 bits keep the later multiplication by 1000 from overflowing, however long the stream has
  // run.
  const auto frames = static_cast<unsigned __int128>(bytes) * pace.frames;
  const std::uint64_t perSecond = std::uint64_t{pace.bytes} * pace.framesPerSecond;
  // The counters wrap at 32 bits, like the record's fields.
  switch (pmmt->wType) {
    case TIME_SAMPLES:
      // With a pace of 4 bytes to 1 frame at 44100 frames a second, 176400 bytes are 44100
      // samples, or 1000 ms in the case below. A zero pace gives 0 instead of a division by zero.
      pmmt->u.sample = pace.bytes == 0 ? 0 : static_cast<std::uint32_t>(frames / pace.bytes);
      break;
    case TIME_MS:
      pmmt->u.ms = perSecond == 0 ? 0 : static_cast<std::uint32_t>(frames * 1000u / perSecond);
      break;
    default:
      // Other requested types are answered in bytes and wType is rewritten to say so, so the
      // caller must read wType back before using the union.
      pmmt->wType = TIME_BYTES;
      pmmt->u.cb = static_cast<std::uint32_t>(bytes);
      break;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace corvane::platform
