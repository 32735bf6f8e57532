// Conversion between the wide text of the control interface (UTF-16) and the
// 8-bit text of the platform services, which use the Windows-1252 code page:
// one byte, one character. A character the code page cannot hold becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace corvane::text {

std::string ToAnsi(std::u16string_view wide);
std::u16string FromAnsi(std::string_view ansi);
// The 8-bit text as UTF-8, for file names and mail.
std::string AnsiToUtf8(std::string_view ansi);

}  // namespace corvane::text
