/*
 * Builds the exception types: each derived error passes a fixed text to Error, most with a fixed
 * number too, and Error keeps number, source and description beside the what() text.
 */
#include "corvane/error.h"

#include <utility>

namespace corvane {

// The base is initialised before description is moved from, so reading it there is sound. With
// number 6 and no description, what() says "error 6" while the stored description stays empty.
Error::Error(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(description.empty() ? "error " + std::to_string(number) : description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

OverflowError::OverflowError() : Error(fault_number::kOverflow, "", "Overflow") {}
DivisionByZeroError::DivisionByZeroError() : Error(fault_number::kDivisionByZero, "", "Division by zero") {}
SubscriptError::SubscriptError() : Error(fault_number::kSubscriptOutOfRange, "", "Subscript out of range") {}
TypeMismatchError::TypeMismatchError() : Error(fault_number::kTypeMismatch, "", "Type mismatch") {}
OutOfMemoryError::OutOfMemoryError() : Error(fault_number::kOutOfMemory, "", "Out of memory") {}
WrongThreadError::WrongThreadError(std::int32_t number, std::string source)
    : Error(number, std::move(source), "Called on another thread than the control's own") {}

}  // namespace corvane
