#include "corvane/cwave.h"

namespace corvane {

std::u16string SplitFileName(std::u16string_view path) {
  // Paths here are split at '/'; a backslash is an ordinary character.
  const auto slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return std::u16string(path);
  return std::u16string(path.substr(slash + 1));
}

}  // namespace corvane
