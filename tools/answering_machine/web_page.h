// The mailbox page: plain HTML, a style sheet and a small script, all held
// in the program (nothing is fetched from anywhere else), readable on a
// phone's screen. The script polls /api/messages every two seconds and
// adds, updates or removes the messages in place, so a new message shows
// without a reload and a message being listened to keeps playing.
#pragma once

#include <string>
#include <string_view>

namespace corvane::tools::am {

// The page for a session whose change token is `csrf` (hex digits only).
std::string MailboxPage(const std::string& csrf);
// The password form; `wrong`: after a refused try.
std::string LoginPage(bool wrong);
std::string_view PageScript();
std::string_view PageStyle();

}  // namespace corvane::tools::am
