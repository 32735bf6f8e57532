#include "platform/sip/sdp_streams.h"

#include <vector>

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

// m=audio <port> RTP/AVP <formats> (or RTP/SAVP, when taken), with a
// port other than 0.
bool AnswerableAudio(std::string_view m, bool takeSavp) {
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
  return proto == "RTP/AVP" || (takeSavp && proto == "RTP/SAVP");
}

}  // namespace

std::string OfferForStack(std::string_view offer, bool takeSavp) {
  std::string out;
  out.reserve(offer.size());
  bool inMedia = false;
  bool keep = true;  // the lines of the current stream go through
  bool answered = false;
  for (std::string_view line : Lines(offer)) {
    if (line.empty()) continue;
    if (line.substr(0, 2) == "m=") {
      inMedia = true;
      keep = !answered && AnswerableAudio(line, takeSavp);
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
