// The handles of the open wave devices of each direction.
#pragma once

#include "platform/internal/handle_table.h"
#include "platform/wavedev/wave_in_stream.h"
#include "platform/wavedev/wave_out_stream.h"

namespace corvane::platform::wavedev {

HandleTable<WaveOutStream>& OpenOutputs();
HandleTable<WaveInStream>& OpenInputs();

}  // namespace corvane::platform::wavedev
