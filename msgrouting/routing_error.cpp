#include <dlfcn.h>

#include <string>

#include "corvane/msubclass.h"

namespace corvane::MSubclass {

namespace {

// The library's own file name without its extension, e.g. "libcorvane".
std::string LibraryBaseName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&RaiseRoutingError), &info) && info.dli_fname) {
    std::string name = info.dli_fname;
    if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    if (!name.empty()) return name;
  }
  return "libcorvane";
}

const char* Description(std::int32_t code) {
  switch (code) {
    case kCantSubclassWindow: return "Can't subclass window";
    case kMessageAlreadyHandled: return "Message already handled by another class";
    case kInvalidWindow: return "Invalid window";
    case kCantModifyExternalWindow: return "Can't modify external window";
    default: return "";
  }
}

}  // namespace

void RaiseRoutingError(std::int32_t code) {
  if (code > 1000) {
    // Interface-defined range: the code in the low 16 bits.
    auto number = static_cast<std::int32_t>(0x80040000u + static_cast<std::uint32_t>(code));
    throw RoutingError(number, LibraryBaseName() + ".WindowProc", Description(code));
  }
  throw RoutingError(code, "", "");
}

}  // namespace corvane::MSubclass
