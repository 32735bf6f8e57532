// The registry's entries: window properties whose names are built from the
// signed decimal text of the window handle and the message number. Names are
// built on the stack, so reading an entry allocates nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "corvane/platform/window.h"
#include "corvane/types.h"

namespace corvane::MSubclass::entries {

// Writes the signed decimal text of v, without leading zeros (at most 11
// characters), and returns its length.
inline std::size_t WriteDecimal(char* out, std::int32_t v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::uint32_t u = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  std::size_t digits = 1;
  for (std::uint32_t limit = 10; digits < 10 && u >= limit; limit *= 10) ++digits;
  std::size_t len = digits + (v < 0 ? 1 : 0);
  if (v < 0) out[0] = '-';
  char* p = out + len;
  while (u >= 100) {
    std::uint32_t pair = (u % 100) * 2;
    u /= 100;
    *--p = kPairs[pair + 1];
    *--p = kPairs[pair];
  }
  if (u >= 10) {
    *--p = kPairs[u * 2 + 1];
    *--p = kPairs[u * 2];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  return len;
}

class EntryName {
 public:
  std::string_view view() const { return {buf_, len_}; }

  // "<hWnd>"
  static EntryName OldWndProc(WindowHandle hWnd) {
    EntryName n;
    n.Number(hWnd);
    return n;
  }
  // "C<hWnd>"
  static EntryName SubclassCount(WindowHandle hWnd) {
    EntryName n;
    n.Char('C');
    n.Number(hWnd);
    return n;
  }
  // "<hWnd>#<iMsg>C"
  static EntryName MessageCount(WindowHandle hWnd, MessageId iMsg) {
    EntryName n = Prefix(hWnd, iMsg);
    n.Char('C');
    return n;
  }
  // "<hWnd>#<iMsg>#<i>"
  static EntryName MessageSubscriber(WindowHandle hWnd, MessageId iMsg, std::int32_t i) {
    EntryName n = Prefix(hWnd, iMsg);
    n.Char('#');
    n.Number(i);
    return n;
  }

 private:
  static EntryName Prefix(WindowHandle hWnd, MessageId iMsg) {
    EntryName n;
    n.Number(hWnd);
    n.Char('#');
    n.Number(static_cast<std::int32_t>(iMsg));
    return n;
  }
  void Char(char c) {
    if (len_ < sizeof(buf_)) buf_[len_++] = c;
  }
  void Number(std::int32_t v) {
    if (sizeof(buf_) - len_ < 11) return;
    len_ += WriteDecimal(buf_ + len_, v);
  }

  // Three 32-bit numbers (11 characters each at most) and three marks.
  char buf_[40];
  std::size_t len_ = 0;
};

// The names one message of one window needs, built once per message from
// the text "<hWnd>#<iMsg>": OldWndProc is its first part, MessageCount the
// whole with "C", a subscriber slot the whole with "#<i>".
class MessageNames {
 public:
  MessageNames(WindowHandle hWnd, MessageId iMsg) {
    handleLen_ = WriteDecimal(buf_, hWnd);
    buf_[handleLen_] = '#';
    prefixLen_ = handleLen_ + 1 + WriteDecimal(buf_ + handleLen_ + 1, static_cast<std::int32_t>(iMsg));
    // All three names are written here, before the first look-up, so that
    // no look-up reads bytes stored just before it (which would stall the
    // load). The subscriber name is prepared for slot 1, the usual one.
    std::memcpy(count_, buf_, sizeof(count_));
    count_[prefixLen_] = 'C';
    buf_[prefixLen_] = '#';
    buf_[prefixLen_ + 1] = '1';
  }

  std::string_view OldWndProc() const { return {buf_, handleLen_}; }
  std::string_view MessageCount() const { return {count_, prefixLen_ + 1}; }
  std::string_view MessageSubscriber(std::int32_t i) {
    if (i == 1) {
      if (slotWritten_) buf_[prefixLen_ + 1] = '1';
      slotWritten_ = false;
      return {buf_, prefixLen_ + 2};
    }
    slotWritten_ = true;
    return {buf_, prefixLen_ + 1 + WriteDecimal(buf_ + prefixLen_ + 1, i)};
  }

 private:
  // "<hWnd>#<iMsg>#<i>": three numbers of at most 11 characters, two marks.
  char buf_[40];
  char count_[24];  // "<hWnd>#<iMsg>C": two numbers and two marks
  std::size_t handleLen_ = 0;
  std::size_t prefixLen_ = 0;
  bool slotWritten_ = false;  // buf_ holds another slot than 1
};

// The window procedure whose address an OldWndProc entry holds.
inline platform::WindowProcedure ProcedureAt(std::intptr_t address) {
  return reinterpret_cast<platform::WindowProcedure>(address);
}

// Reading an entry that is not present gives 0.
std::intptr_t Read(WindowHandle hWnd, const EntryName& name);
// Sets the entry; writing 0 sets it and then removes it. Records whether the
// platform accepted the write in PropertyWriteOk.
void Write(WindowHandle hWnd, const EntryName& name, std::intptr_t value);

// Typed accessors for the four kinds of entry.
inline std::int32_t MessageCount(WindowHandle hWnd, MessageId iMsg) {
  return static_cast<std::int32_t>(Read(hWnd, EntryName::MessageCount(hWnd, iMsg)));
}
inline std::int32_t SubclassCount(WindowHandle hWnd) {
  return static_cast<std::int32_t>(Read(hWnd, EntryName::SubclassCount(hWnd)));
}
inline std::intptr_t OldWndProc(WindowHandle hWnd) { return Read(hWnd, EntryName::OldWndProc(hWnd)); }
inline std::intptr_t MessageSubscriber(WindowHandle hWnd, MessageId iMsg, std::int32_t i) {
  return Read(hWnd, EntryName::MessageSubscriber(hWnd, iMsg, i));
}

inline void WriteMessageCount(WindowHandle hWnd, MessageId iMsg, std::int32_t v) {
  Write(hWnd, EntryName::MessageCount(hWnd, iMsg), v);
}
inline void WriteSubclassCount(WindowHandle hWnd, std::int32_t v) { Write(hWnd, EntryName::SubclassCount(hWnd), v); }
inline void WriteOldWndProc(WindowHandle hWnd, std::intptr_t v) { Write(hWnd, EntryName::OldWndProc(hWnd), v); }
inline void WriteMessageSubscriber(WindowHandle hWnd, MessageId iMsg, std::int32_t i, std::intptr_t v) {
  Write(hWnd, EntryName::MessageSubscriber(hWnd, iMsg, i), v);
}

}  // namespace corvane::MSubclass::entries
