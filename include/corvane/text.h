// Conversion between the wide text of the control interface (UTF-16) and the
// 8-bit text of the platform services, which is UTF-8, the system's own
// text on this platform: file names, numbers, digits, device names and
// caller ids cross in it.
//
// Every byte string survives the way through UTF-16 and back, so a file
// name the system allows works even when it is not valid UTF-8: a byte that
// does not start a valid UTF-8 sequence becomes the lone surrogate U+DC00
// plus the byte, and such a surrogate becomes that byte again. Any other
// lone surrogate in the wide text becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace corvane::text {

std::string ToAnsi(std::u16string_view wide);
std::u16string FromAnsi(std::string_view ansi);

// The same under the names a host looks for.
inline std::string ToUtf8(std::u16string_view wide) { return ToAnsi(wide); }
inline std::u16string FromUtf8(std::string_view utf8) { return FromAnsi(utf8); }

}  // namespace corvane::text
