// What a SIP line checks of a request before anything of it reaches a call,
// as RFC 3261 asks of a user agent server: the start line, the framing
// (mandatory and single-valued headers, CSeq, Content-Length), the URI
// scheme, required extensions and the body's type. Pure functions on what
// the stack parsed, so they run without sockets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform::sip {

// The three parts of a request's first line, as sent.
struct StartLine {
  std::string_view method;
  std::string_view uri;
  std::string_view version;
};
// Reads the first line of a datagram: false when it is no request line
// ("METHOD SP URI SP SIP/x.y"), e.g. a response or a keep-alive.
bool ReadStartLine(std::string_view datagram, StartLine& out);

// The facts of one parsed request the checks look at.
struct RequestFacts {
  std::string method;
  std::string version;
  std::string uriScheme;
  // How often each header appears (compact forms counted with the long).
  unsigned via = 0, from = 0, to = 0, callId = 0, cseq = 0, contentLength = 0, maxForwards = 0;
  bool fromHasUri = false, toHasUri = false, topViaHasHost = false;
  std::string cseqMethod;
  std::uint32_t cseqNumber = 0;
  std::string contentLengthText;  // as sent, without one empty
  std::string maxForwardsText;
  std::size_t bodySize = 0;       // bytes after the headers
  std::string contentType;        // "type/subtype", empty without a Content-Type
  std::vector<std::string> contentEncodings;
  bool hasAccept = false;
  std::vector<std::string> accept;   // media ranges, parameters left on
  std::vector<std::string> require;  // option tags
};

struct Verdict {
  std::uint16_t code = 0;  // 0: the request goes on
  std::string reason;
  std::string headers;  // extra header lines of the response, each ending CRLF
};

// The response the line gives a request that must not go on, or code 0.
// An ACK never gets one: a faulty ACK is dropped (code 0 with `drop`).
Verdict CheckRequest(const RequestFacts& request, bool* drop = nullptr);

// A response to a request the stack cannot parse at all: the status line,
// the request's Via, From, To, Call-ID and CSeq lines as they came, and an
// empty body. Written out here because the stack's own replies need a
// request it has parsed.
std::string RawResponse(std::string_view request, std::uint16_t code, std::string_view reason);

// The body a request carries: `bodySize` bytes, or fewer when its
// Content-Length says so (what follows on a datagram is not the message's).
std::size_t DeclaredBodySize(const RequestFacts& request);

// Whether a top Via branch is of RFC 3261 (the magic cookie): without one
// the request comes from an older client, and its transaction is found
// from the request itself (RFC 3261 17.2.3).
bool HasRfc3261Branch(std::string_view branch);
// The branch that stands for such a request's transaction: equal for the
// INVITE, its retransmissions, its CANCEL and the ACK of a final response,
// different for any other transaction. Starts with kOldClientBranch.
std::string OldClientBranch(std::string_view requestUri, std::string_view fromTag, std::string_view callId,
                            std::uint32_t cseqNumber, std::string_view topVia);
inline constexpr std::string_view kOldClientBranch = "z9hG4bK-c2543.";

// The first value of a datagram's first Via header, as sent, and where it
// ends (an offset into the datagram); false without a Via.
bool FindTopVia(std::string_view datagram, std::string_view& value, std::size_t& end);
// Whether a Via value carries a branch parameter.
bool ViaHasBranch(std::string_view value);

}  // namespace corvane::platform::sip
