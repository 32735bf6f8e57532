// The exception hierarchy of Corvane. Every fault a method can meet
// (arithmetic, index, conversion, routing) is a corvane::Error carrying a
// number, a source text and a description; it reaches the host as the
// failure of the call that met it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace corvane {

class Error : public std::runtime_error {
 public:
  Error(std::int32_t number, std::string source, std::string description);

  std::int32_t number() const noexcept { return number_; }
  const std::string& source() const noexcept { return source_; }
  const std::string& description() const noexcept { return description_; }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
};

// Fault numbers follow the classic run-time error numbering.
namespace fault_number {
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kDivisionByZero = 11;
inline constexpr std::int32_t kTypeMismatch = 13;
}  // namespace fault_number

class OverflowError : public Error {
 public:
  OverflowError();
};

class DivisionByZeroError : public Error {
 public:
  DivisionByZeroError();
};

class SubscriptError : public Error {
 public:
  SubscriptError();
};

class TypeMismatchError : public Error {
 public:
  TypeMismatchError();
};

class OutOfMemoryError : public Error {
 public:
  OutOfMemoryError();
};

// A control's method called on another thread than the control's own. The
// number is the control's own code for it (ctapi_code::kWrongThread,
// cwave_code::kWrongThread) and the source names the control and method.
class WrongThreadError : public Error {
 public:
  WrongThreadError(std::int32_t number, std::string source);
};

}  // namespace corvane
