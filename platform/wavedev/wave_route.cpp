/*
 * Picks a device, and the format it will run in, for a client's open. The output and input entry
 * points share one search that differs only in direction: it checks the id and the format, builds
 * groups of candidate ids and tries them group by group. The first device that fits ends the
 * search, and the route is written only then, so a failed call leaves the caller's `out` as it
 * was.
 */
#include "platform/wavedev/wave_route.h"

#include <vector>

#include "corvane/platform/wave_device.h"
#include "platform/wavedev/device_table.h"
#include "platform/wavedev/stream_converter.h"
#include "platform/wavedev/wave_format.h"

namespace corvane::platform::wavedev {

namespace {

enum class Direction { kOut, kIn };

std::shared_ptr<WaveDeviceBackend> DeviceOf(Direction d, std::uint32_t id) {
  if (d == Direction::kOut) return OutputDevice(id);
  return InputDevice(id);
}

bool RouteThrough(Direction d, std::uint32_t id, const WAVEFORMATEX* client, bool convert, DeviceRoute& out) {
  std::shared_ptr<WaveDeviceBackend> device = DeviceOf(d, id);
  if (!device) return false;
  if (!convert) {
    if (!device->SupportsFormat(*client)) return false;
    out = {id, *client, false};
    // Only the fixed record is copied, not extra bytes that may follow the client's, so cbSize
    // must not claim any.
    out.native.cbSize = 0;
    return true;
  }
  WAVEFORMATEX native = device->NativeFormatFor(*client);
  if (!device->SupportsFormat(native)) return false;
  // Samples flow from client to device on output and from device to client on input, so the
  // formats swap places.
  const bool possible = d == Direction::kOut ? CanConvert(client, &native) : CanConvert(&native, client);
  if (!possible) return false;
  out = {id, native, true};
  return true;
}

// The groups of devices the mapper tries, in turn: the preferred ones (the
// machine's sound devices), then the others, each in id order. Within a
// group a device that takes the format as it is comes first; a preferred
// device that must convert still comes before the others.
std::vector<std::vector<std::uint32_t>> MapperGroups(Direction d, std::uint32_t count) {
  std::vector<std::uint32_t> preferred;
  std::vector<std::uint32_t> others;
  for (std::uint32_t i = 0; i < count; ++i) {
    // An id without a device joins the second group, where RouteThrough passes over it. With three
    // devices and only 2 preferred, the groups are {2} and {0, 1}.
    std::shared_ptr<WaveDeviceBackend> device = DeviceOf(d, i);
    (device && device->Describe().preferred ? preferred : others).push_back(i);
  }
  return {preferred, others};
}

MMRESULT FindRoute(Direction d, std::uint32_t id, const WAVEFORMATEX* client, std::uint32_t flags, DeviceRoute& out) {
  const std::uint32_t count = d == Direction::kOut ? OutputDeviceCount() : InputDeviceCount();
  const bool mapper = id == WAVE_MAPPER;
  if (mapper && count == 0) return MMSYSERR_NODRIVER;
  if (!mapper && id >= count) return MMSYSERR_BADDEVICEID;
  if (!IsUsableFormat(*client)) return WAVERR_BADFORMAT;
  // WAVE_FORMAT_DIRECT rules out conversion even for the mapper.
  const bool mayConvert = (mapper || (flags & WAVE_MAPPED)) && !(flags & WAVE_FORMAT_DIRECT);
  const std::vector<std::vector<std::uint32_t>> groups =
      mapper ? MapperGroups(d, count) : std::vector<std::vector<std::uint32_t>>{{id}};
  // With groups {2} and {0, 1} and conversion allowed, the order is 2 as is, 2 converting, 0 and 1
  // as is, then 0 and 1 converting.
  for (const std::vector<std::uint32_t>& group : groups) {
    for (std::uint32_t i : group)
      if (RouteThrough(d, i, client, false, out)) return MMSYSERR_NOERROR;
    if (mayConvert)
      for (std::uint32_t i : group)
        if (RouteThrough(d, i, client, true, out)) return MMSYSERR_NOERROR;
  }
  return WAVERR_BADFORMAT;
}

}  // namespace

MMRESULT FindOutputRoute(std::uint32_t id, const WAVEFORMATEX* client, std::uint32_t flags, DeviceRoute& out) {
  return FindRoute(Direction::kOut, id, client, flags, out);
}

MMRESULT FindInputRoute(std::uint32_t id, const WAVEFORMATEX* client, std::uint32_t flags, DeviceRoute& out) {
  return FindRoute(Direction::kIn, id, client, flags, out);
}

}  // namespace corvane::platform::wavedev
