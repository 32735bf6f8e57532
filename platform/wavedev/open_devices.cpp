/*
 * Owns the handle tables of open output and input streams, each created on first call; a platform
 * reset clears both, outputs first.
 */
#include "platform/wavedev/open_devices.h"

#include "platform/internal/reset_hook.h"

namespace corvane::platform::wavedev {

namespace {
const bool g_registered = RegisterResetHook([] {
  OpenOutputs().Clear();
  OpenInputs().Clear();
});
}  // namespace

HandleTable<WaveOutStream>& OpenOutputs() {
  static HandleTable<WaveOutStream> table;
  return table;
}

HandleTable<WaveInStream>& OpenInputs() {
  static HandleTable<WaveInStream> table;
  return table;
}

}  // namespace corvane::platform::wavedev
