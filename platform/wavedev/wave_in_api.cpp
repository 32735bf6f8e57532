// The wave input service calls.
#include "corvane/platform/wave_device.h"
#include "platform/wavedev/device_table.h"
#include "platform/wavedev/open_devices.h"
#include "platform/wavedev/wave_fault.h"
#include "platform/wavedev/wave_header.h"
#include "platform/wavedev/wave_open.h"

namespace corvane::platform {

using wavedev::OpenInputs;

MMRESULT waveInOpen(HWAVEIN* phwi, std::uint32_t uDeviceID, const WAVEFORMATEX* pwfx, std::uintptr_t dwCallback,
                    std::uintptr_t, std::uint32_t fdwOpen) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInOpen")) return *r;
  wavedev::OpenRequest req;
  if (MMRESULT r = wavedev::CheckOpen(wavedev::DeviceDirection::kInput, phwi, uDeviceID, pwfx, dwCallback, fdwOpen, req))
    return r;
  // A query ends here: *phwi stays untouched and neither converter nor session is tried. For a
  // real open CheckOpen has set *phwi to 0, so each failure below leaves the caller with a zero
  // handle.
  if (req.query) return MMSYSERR_NOERROR;
  const wavedev::DeviceRoute& route = req.route;
  const wavedev::FormatRecord& client = req.client;

  std::unique_ptr<wavedev::StreamConverter> converter;
  // Recording converts from the device's format to the client's, the reverse of playback.
  if (route.converts && !(converter = wavedev::OpenStreamConverter(&route.native, client.get())))
    return WAVERR_BADFORMAT;
  std::shared_ptr<WaveInBackend> device = wavedev::InputDevice(route.deviceId);
  // A device that is not found and one that gives no session are both reported as
  // MMSYSERR_ALLOCATED.
  std::unique_ptr<WaveCaptureSession> session = device ? device->OpenCapture(route.native) : nullptr;
  if (!session) return MMSYSERR_ALLOCATED;
  auto stream = std::make_shared<wavedev::WaveInStream>(client.header(), route.native, std::move(session),
                                                        std::move(converter), req.notify);
  const HWAVEIN handle = OpenInputs().Add(stream);
  if (handle == 0) return MMSYSERR_NOMEM;
  // Messages the stream posts carry this handle, so it is set before the clock is attached and the
  // session gets a way to call in.
  stream->SetHandle(handle);
  stream->AttachClock();
  *phwi = handle;
  req.notify.Post(MM_WIM_OPEN, handle, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInPrepareHeader")) return *r;
  // The handle only has to be open; preparing a header does not tie it to this stream.
  if (!OpenInputs().Get(hwi)) return MMSYSERR_INVALHANDLE;
  return wavedev::PrepareHeader(pwh, cbwh);
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInUnprepareHeader")) return *r;
  if (!OpenInputs().Get(hwi)) return MMSYSERR_INVALHANDLE;
  return wavedev::UnprepareHeader(pwh, cbwh);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, std::uint32_t cbwh) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInAddBuffer")) return *r;
  auto stream = OpenInputs().Get(hwi);
  if (!stream) return MMSYSERR_INVALHANDLE;
  // Only a prepared header that is not queued gets through; Add then marks it queued, so adding it
  // again too early gives WAVERR_STILLPLAYING.
  if (MMRESULT r = wavedev::CheckQueueable(pwh, cbwh)) return r;
  return stream->Add(pwh);
}

MMRESULT waveInStart(HWAVEIN hwi) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInStart")) return *r;
  auto stream = OpenInputs().Get(hwi);
  if (!stream) return MMSYSERR_INVALHANDLE;
  return stream->Start();
}

MMRESULT waveInStop(HWAVEIN hwi) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInStop")) return *r;
  auto stream = OpenInputs().Get(hwi);
  if (!stream) return MMSYSERR_INVALHANDLE;
  // Besides buffers already full by now, only a partly filled one comes back; untouched ones stay
  // queued for the next waveInStart.
  stream->Stop();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInReset")) return *r;
  auto stream = OpenInputs().Get(hwi);
  if (!stream) return MMSYSERR_INVALHANDLE;
  stream->Reset();
  return MMSYSERR_NOERROR;
}

MMRESULT waveInClose(HWAVEIN hwi) {
  if (auto r = wavedev::WaveFault<MMRESULT>("waveInClose")) return *r;
  auto stream = OpenInputs().Get(hwi);
  if (!stream) return MMSYSERR_INVALHANDLE;
  // Close refuses while buffers are queued, and the handle then stays open; waveInReset empties
  // the queue first. Removal comes last, so a refused close changes nothing in the table.
  if (!stream->Close()) return WAVERR_STILLPLAYING;
  OpenInputs().Remove(hwi);
  return MMSYSERR_NOERROR;
}

}  // namespace corvane::platform
