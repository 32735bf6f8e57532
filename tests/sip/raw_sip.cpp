/*
 * Builds SIP requests as plain text and takes responses apart by string search, so a test decides
 * the very bytes the line receives. Invite writes the request that opens a call, and CancelOf,
 * AckOf and DialogRequest derive theirs from that text by replacing pieces of it, so they depend
 * on the exact spelling Invite uses. Next runs the loop until a response of the wanted call
 * arrives. What is known of a dialog lives in the INVITE and response strings that the test passes
 * back in.
 */
#include "tests/sip/raw_sip.h"

#include <strings.h>

#include "tests/sip/sipp_peer.h"

namespace corvane::testing {

namespace {

// The line of `message` starting with header `name`, from its first byte.
std::size_t HeaderLine(const std::string& message, const std::string& name) {
  std::size_t at = message.find("\r\n");
  while (at != std::string::npos && at + 2 < message.size()) {
    const std::size_t start = at + 2;
    // The blank line ends the headers, so text in the body that looks like a header is not found.
    if (message.compare(start, 2, "\r\n") == 0) return std::string::npos;
    if (strncasecmp(message.c_str() + start, (name + ":").c_str(), name.size() + 1) == 0) return start;
    at = message.find("\r\n", start);
  }
  return std::string::npos;
}

std::string Line(const std::string& message, std::size_t start) {
  // With no further CRLF the length comes out larger than what is left, and substr then returns
  // the rest of the message.
  return message.substr(start, message.find("\r\n", start) - start);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string StatusLine(const std::string& message) { return message.substr(0, message.find("\r\n")); }

std::string HeaderOf(const std::string& message, const std::string& name) {
  const std::size_t at = HeaderLine(message, name);
  if (at == std::string::npos) return {};
  std::string v = Line(message, at).substr(name.size() + 1);
  while (!v.empty() && v.front() == ' ') v.erase(0, 1);
  return v;
}

std::string BodyOf(const std::string& message) {
  const std::size_t at = message.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : message.substr(at + 4);
}

std::string AudioOffer(std::uint16_t port, const std::string& before, const std::string& after) {
  return "v=0\r\no=caller 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n" + before + "m=audio " +
         std::to_string(port) + " RTP/AVP 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n" +
         after;
}

std::string RawSipCaller::Invite(const std::string& callId, const std::string& sdp) const {
  const std::string me = "127.0.0.1:" + std::to_string(sip_.port());
  return "INVITE sip:corvane@127.0.0.1:" + std::to_string(linePort_) + " SIP/2.0\r\n" +
         "Via: SIP/2.0/UDP " + me + ";branch=z9hG4bK-" + callId + "\r\n" +
         "From: \"Ada Lovelace\" <sip:5550100@127.0.0.1>;tag=f-" + callId + "\r\n" +
         "To: <sip:corvane@127.0.0.1>\r\n" + "Call-ID: " + callId + "\r\n" + "CSeq: 1 INVITE\r\n" +
         "Contact: <sip:caller@" + me + ">\r\n" + "Max-Forwards: 70\r\n" + "Content-Type: application/sdp\r\n" +
         "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

std::string RawSipCaller::Next(const std::string& callId, platform::Duration timeout) {
  std::string found;
  const auto take = [&](const std::string& m) {
    // Provisional responses such as 180 do pass, so a test that wants the final one has to call
    // Next again.
    if (HeaderOf(m, "Call-ID") != callId || StatusLine(m).rfind("SIP/2.0 100 ", 0) == 0) return false;
    found = m;
    return true;
  };
  RunLoopUntil([&] {
    std::string m;
    while (sip_.Receive(m))
      if (take(m)) return true;
    return false;
  }, timeout);
  return found;
}

std::string RawSipCaller::CancelOf(const std::string& invite) {
  // The + 2 keeps the CRLF of the last header but not the blank line, so a new Content-Length can
  // be appended.
  std::string head = invite.substr(0, invite.find("\r\n\r\n") + 2);
  head.replace(0, 6, "CANCEL");
  // Branch, Call-ID and CSeq number stay those of the INVITE, since a CANCEL is matched to its
  // transaction by them.
  head = Replaced(head, "CSeq: 1 INVITE", "CSeq: 1 CANCEL");
  const std::size_t ct = head.find("Content-Type:");
  if (ct != std::string::npos) head.erase(ct, head.find("\r\n", ct) + 2 - ct);
  const std::size_t cl = head.find("Content-Length:");
  if (cl != std::string::npos) head.erase(cl, head.find("\r\n", cl) + 2 - cl);
  return head + "Content-Length: 0\r\n\r\n";
}

std::string RawSipCaller::AckOf(const std::string& invite, const std::string& final) {
  std::string ack = CancelOf(invite);
  // CANCEL has six letters, as INVITE has, hence the same count.
  ack.replace(0, 6, "ACK");
  ack = Replaced(ack, "CSeq: 1 CANCEL", "CSeq: 1 ACK");
  // The To of the response carries the tag the line added, without which the ACK would not belong
  // to the dialog.
  return Replaced(ack, "To: <sip:corvane@127.0.0.1>", "To: " + HeaderOf(final, "To"));
}

std::string RawSipCaller::DialogRequest(const std::string& method, const std::string& invite, const std::string& ok,
                                        int cseq) {
  std::string contact = HeaderOf(ok, "Contact");
  // Without a '<' the npos + 1 wraps to 0 and the whole value is kept.
  contact = contact.substr(contact.find('<') + 1);
  contact = contact.substr(0, contact.find('>'));
  std::string r = AckOf(invite, ok);
  // Requests within a dialog go to the Contact of the 200, not to the URI first called.
  r.replace(0, r.find(" SIP/2.0"), method + " " + contact);
  // A new transaction: its own branch (the ACK of a 200 is one too).
  r = Replaced(r, ";branch=z9hG4bK-", ";branch=z9hG4bK-" + method + std::to_string(cseq) + "-");
  return Replaced(r, "CSeq: 1 ACK", "CSeq: " + std::to_string(cseq) + " " + method);
}

}  // namespace corvane::testing
