// Basic types shared by every part of Corvane.
#pragma once

#include <cstdint>

namespace corvane {

// Result of nearly every method and service call: 0 is success, anything
// else is a service error code, a request identifier or a control's own code.
using ResultCode = std::int32_t;

// The 16-bit boolean of the control interface: true is -1, false is 0.
// It is deliberately not `bool`: callers may pass any 16-bit value (1 among
// them), and some methods treat 1 differently from -1.
enum CtlBool : std::int16_t { CtlFalse = 0, CtlTrue = -1 };

constexpr CtlBool ToCtlBool(bool b) noexcept { return b ? CtlTrue : CtlFalse; }

// Window handles, message numbers and window-procedure results are 32-bit.
// Message parameters are pointer-sized because device notifications carry
// addresses in them.
using WindowHandle = std::int32_t;
using MessageId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

}  // namespace corvane
