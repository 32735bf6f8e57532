// Where a server of the machine listens, as its options give it.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::tools::am {

// "ADDR:PORT" or "[V6ADDR]:PORT" with a numeric address; false otherwise.
bool SplitListenAddress(const std::string& text, std::string& address, std::uint16_t& port);

}  // namespace corvane::tools::am
