/*
 * Turns a mailbox entry into the subject, body and attachment fields of a notice, and offers the
 * text helpers this needs. ComposeNotice passes the entry's name and number through ToUtf8Text
 * first, so HeaderValue and the body work on UTF-8 without ASCII control characters. HeaderValue
 * then makes the subject pure ASCII, while the body stays UTF-8. The date and address helpers
 * stand apart from that path. Nothing here keeps state between calls.
 */
#include "tools/answering_machine/mail_notice.h"

#include <cstdio>
#include <ctime>

#include "corvane/text.h"

namespace corvane::tools::am {

namespace {

// The length of a valid UTF-8 sequence starting at text[i], 0 when there
// is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  // The caller must pass i < text.size(), as this byte is read unchecked.
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  if (b < 0x80) return 1;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could start only overlong forms, so
  // neither group may lead a sequence.
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) n = 3;
  else if (b >= 0xF0 && b <= 0xF4) n = 4;
  else return 0;
  // A sequence cut off by the end of the text is refused here, before the loop reads its later
  // bytes.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  // n is at least 2 here, so this byte exists. Example: ED A0 80 has the right shape but would be
  // the surrogate U+D800; A0 is above 9F, so it is refused.
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
    return 0;  // overlong, a surrogate, or past U+10FFFF
  return n;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' for digits that
// have no input byte. "Hi" (48 69) gives v = 0x486900, digits 18, 6 and 36, so "SGk=". Empty input
// gives an empty string.
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Without the unsigned cast, a byte from 0x80 up could be sign-extended and spoil the other
    // bits of v.
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[v & 63] : '=');
  }
  return out;
}

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

// "2026-12-23T17:05:12Z" as "2026-12-23 17:05:12 UTC"; other text as it is.
std::string ShownTime(const std::string& iso) {
  // The size test comes first because it makes the reads at 10 and 19 valid.
  if (iso.size() == 20 && iso[10] == 'T' && iso[19] == 'Z') return iso.substr(0, 10) + " " + iso.substr(11, 8) + " UTC";
  return ToUtf8Text(iso);
}

}  // namespace

std::string ToUtf8Text(std::string_view text) {
  // What the line gives is UTF-8; a byte that is not (an older peer's
  // Latin-1, say) is taken as the Latin-1 character it would be.
  std::string out;
  if (IsUtf8(text)) {
    out.assign(text);
  } else {
    for (std::size_t i = 0; i < text.size();) {
      if (const std::size_t n = Utf8Length(text, i)) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
      const auto byte = static_cast<unsigned char>(text[i++]);
      // Code points 0x80 to 0xFF take two bytes in UTF-8: 0xE9 becomes C3 A9. ASCII does not get
      // here, since Utf8Length gives 1 for it.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  // Working byte by byte is enough, as the bytes of a multi-byte character are 0x80 or above. A CR
  // LF in a name becomes two spaces and cannot start a new line.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

std::string HeaderValue(std::string_view utf8) {
  bool plain = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) plain = false;
  if (plain) return std::string(utf8);
  // Encoded words of at most 45 bytes of text (75 characters each), cut
  // between whole characters.
  const std::string text = ToUtf8Text(utf8);
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size()) {
      const std::size_t n = std::max<std::size_t>(1, Utf8Length(text, end));
      // A full word of 45 bytes makes 60 base64 digits without padding. With two-byte characters
      // the word ends at 44 bytes, since the next would reach 46. A character has at most 4 bytes,
      // so the outer loop moves on in each pass.
      if (end + n - start > 45) break;
      end += n;
    }
    // Decoders drop the space between neighbouring encoded words, so it does not show up in the
    // text.
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + Base64(std::string_view(text).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string MailDate(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  // Fixed English names, indexed by tm_wday (0 is Sunday) and tm_mon (0 is January), keep the date
  // independent of the program's locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool IsPlainAddress(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() || address.size() > 254) return false;
  for (char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' || c == ')' ||
        c == '\\' || c == '[' || c == ']' || c == ':')
      return false;
  }
  // `at` is the last '@', so this holds only when it is also the first: "a@b@c" has them at 3 and
  // 1 and is refused.
  return address.find('@') == at;
}

std::string DescribeCaller(const MessageEntry& entry) {
  const std::string name = ToUtf8Text(entry.name);
  const std::string number = ToUtf8Text(entry.number);
  if (!name.empty() && !number.empty()) return name + " (" + number + ")";
  if (!name.empty()) return name;
  if (!number.empty()) return number;
  return "an unknown caller";
}

std::string DescribeEnding(const std::string& ended) {
  if (ended == "hangup") return "the caller hung up";
  if (ended == "#") return "the caller pressed #";
  if (ended == "silence") return "the caller stayed quiet";
  if (ended == "max-seconds") return "it reached the longest message allowed";
  if (ended == "stopped") return "the machine stopped during the message";
  if (ended == "interrupted") return "the machine ended during the message (recovered at the next start)";
  // An unknown ending is shown as it stands, cleaned, so it still appears in the mail.
  return ToUtf8Text(ended);
}

MailNotice ComposeNotice(const MessageEntry& entry, const std::string& wavPath) {
  MailNotice n;
  const std::string caller = DescribeCaller(entry);
  // The subject is encoded as a whole: one character outside ASCII in the name puts the fixed
  // words and the length into encoded words too.
  n.subject = HeaderValue("New message from " + caller + ", " + Seconds(entry.seconds));
  const std::string name = ToUtf8Text(entry.name);
  const std::string number = ToUtf8Text(entry.number);
  n.body = "A new message is in the answering machine's mailbox.\n\n";
  n.body += "Caller: " + (name.empty() ? std::string("(no name)") : name) + "\n";
  n.body += "Number: " + (number.empty() ? std::string("(no number)") : number) + "\n";
  n.body += "Time:   " + ShownTime(entry.start) + "\n";
  n.body += "Length: " + Seconds(entry.seconds) + "\n";
  n.body += "Ended:  " + DescribeEnding(entry.ended) + "\n";
  n.body += "File:   " + ToUtf8Text(entry.file) + " (attached)\n";
  // The path stays byte for byte as given, since it names a real file; the attachment's name is
  // text to show and is cleaned.
  n.attachmentPath = wavPath;
  n.attachmentName = ToUtf8Text(entry.file);
  return n;
}

}  // namespace corvane::tools::am
