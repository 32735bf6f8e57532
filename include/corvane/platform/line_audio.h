// The audio path of a simulated phone line. The simulated telephony
// provider says when a call on the line is connected; the line's simulated
// wave devices listen and carry audio only while it is, as on a real line.
#pragma once

#include <cstdint>
#include <functional>

namespace corvane::platform {

void SetLineAudioConnected(std::uint32_t lineDeviceId, bool connected);
bool IsLineAudioConnected(std::uint32_t lineDeviceId);

// Called with the new state whenever it changes. Returns a token for
// RemoveLineAudioListener.
using LineAudioListener = std::function<void(bool connected)>;
std::uint64_t AddLineAudioListener(std::uint32_t lineDeviceId, LineAudioListener listener);
void RemoveLineAudioListener(std::uint64_t token);

}  // namespace corvane::platform
