// The telephony result-code texts of cTapi (module mdlTapiDeclear).
#pragma once

#include <cstdint>
#include <string>

namespace corvane::mdlTapiDeclear {

// The text of a telephony result code: the standard constant's name after
// one blank (phone codes without their PHONEERR_ prefix, but for
// PHONEERR_BADDEVICEID), " SUCCESS" for 0, and "Unknown TAPI Error" for
// any value that is not a known code.
std::u16string TapiErrorText(std::int32_t code);

inline constexpr char16_t kUnknownTapiError[] = u"Unknown TAPI Error";

}  // namespace corvane::mdlTapiDeclear
