// The mail that tells the owner a new message is in the mailbox: who
// called (name and number), when, how long the message is and how it
// ended, with the message's WAV file attached.
//
// The caller's name and number come from the line, so they are text from
// outside: control characters never reach a header, and a name outside
// ASCII goes into the subject as an RFC 2047 encoded word.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tools/answering_machine/mailbox.h"

namespace corvane::tools::am {

struct MailNotice {
  std::string subject;  // ready for the header: ASCII only
  std::string body;     // UTF-8 text, lines ended by "\n"
  std::string attachmentPath;
  std::string attachmentName;
};

// The notice for the message `entry` whose file is at `wavPath`.
MailNotice ComposeNotice(const MessageEntry& entry, const std::string& wavPath);

// "Ada Lovelace (5550101)", "5550101", "Ada Lovelace", or "an unknown
// caller"; UTF-8.
std::string DescribeCaller(const MessageEntry& entry);

// How a message ended, in words ("the caller hung up").
std::string DescribeEnding(const std::string& ended);

// Text from the line or the mailbox as UTF-8: kept as it is when it is
// UTF-8 already, read as the line's ANSI code page otherwise; control
// characters become spaces.
std::string ToUtf8Text(std::string_view text);

// A header value from UTF-8 text: as it is when it is printable ASCII,
// otherwise RFC 2047 encoded words (UTF-8, base64).
std::string HeaderValue(std::string_view utf8);

// The Date header's value for `t`: "Fri, 25 Dec 2026 18:00:00 +0000".
std::string MailDate(std::chrono::system_clock::time_point t);

// Whether `address` is a plain mail address, local@domain, that can go
// into an envelope and a header as it is.
bool IsPlainAddress(std::string_view address);

}  // namespace corvane::tools::am
