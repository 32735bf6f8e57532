// The mailbox index as a file that several machines append to: each line
// goes in under an exclusive lock, readers take a shared lock, and a line
// torn by a writer that was killed mid-write is cut off by the next
// append, so it neither hides the lines before it nor swallows the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools::am {

// Appends `line` and its newline; false with the reason in `error`.
bool AppendIndexLine(const std::string& path, const std::string& line, std::string* error);

// The lines this process has appended to indexes (messages added, states
// changed) and the appends that failed.
struct IndexWrites {
  std::uint64_t written = 0;
  std::uint64_t failed = 0;
};
IndexWrites IndexWriteCounts();

// The whole file; an empty text when it is missing, nullopt with the reason
// when it cannot be read.
std::optional<std::string> ReadIndexText(const std::string& path, std::string* error);

}  // namespace corvane::tools::am
