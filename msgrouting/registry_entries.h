// The registry's entries: window properties whose names are built from the
// signed decimal text of the window handle and the message number. Names are
// built on the stack, so reading an entry allocates nothing.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

#include "corvane/types.h"

namespace corvane::MSubclass::entries {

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
  void Char(char c) { buf_[len_++] = c; }
  void Number(std::int32_t v) {
    auto r = std::to_chars(buf_ + len_, buf_ + sizeof(buf_), v);
    len_ = static_cast<std::size_t>(r.ptr - buf_);
  }

  char buf_[40];
  std::size_t len_ = 0;
};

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
