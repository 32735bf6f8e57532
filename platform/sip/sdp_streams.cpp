#include "platform/sip/sdp_streams.h"

#include <vector>

#include "platform/sip/media_crypto.h"

namespace corvane::platform::sip {

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return out;
}

// Whether the stream from lines[at] (its m= line) to the next m= line has
// an a=crypto the line can key SRTP with.
bool HasUsableKey(const std::vector<std::string_view>& lines, std::size_t at) {
  for (std::size_t i = at + 1; i < lines.size() && lines[i].substr(0, 2) != "m="; ++i)
    if (lines[i].substr(0, 9) == "a=crypto:" && ReadCrypto(lines[i].substr(9))) return true;
  return false;
}

// m=audio <port> RTP/AVP <formats> (or RTP/SAVP, when taken and keyed),
// with a port other than 0.
bool AnswerableAudio(std::string_view m, bool takeSavp, bool keyed) {
  if (m.substr(0, 8) != "m=audio ") return false;
  m.remove_prefix(8);
  const std::size_t space = m.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view port = m.substr(0, m.find('/'));  // m=audio 5000/2 ...
  const std::string_view digits = port.substr(0, std::min(port.size(), space));
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
      digits.find_first_not_of('0') == std::string_view::npos)
    return false;
  std::string_view proto = m.substr(space + 1);
  proto = proto.substr(0, proto.find(' '));
  return proto == "RTP/AVP" || (takeSavp && keyed && proto == "RTP/SAVP");
}

bool SameProfile(std::string_view m, std::string_view profile) {
  const std::size_t at = m.find(' ', 8);
  return at != std::string_view::npos && m.substr(at + 1, profile.size() + 1) == std::string(profile) + " ";
}

}  // namespace

std::string OfferForStack(std::string_view offer, bool takeSavp, std::string* profile) {
  if (profile) profile->clear();
  std::string out;
  out.reserve(offer.size());
  bool inMedia = false;
  bool keep = true;  // the lines of the current stream go through
  bool answered = false;
  const std::vector<std::string_view> lines = Lines(offer);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    if (line.substr(0, 2) == "m=") {
      inMedia = true;
      // An SRTP stream without a key we can use is declined, so that a
      // plain stream after it may be answered.
      keep = !answered && AnswerableAudio(line, takeSavp, takeSavp && HasUsableKey(lines, i));
      if (keep && profile) *profile = SameProfile(line, "RTP/SAVP") ? "RTP/SAVP" : "RTP/AVP";
      answered = answered || keep;
      out.append(line);
      out += "\r\n";
      continue;
    }
    if (!inMedia || keep) {
      out.append(line);
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace corvane::platform::sip
