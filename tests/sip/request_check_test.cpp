// The checks a SIP line makes of a request before the stack takes it,
// where the live tables cannot reach: ACKs are never answered, a CANCEL's
// Require is not judged, Accept's q=0, the body a Content-Length cuts, the
// response written for a request the stack cannot parse, and the branch an
// older client's transaction is known by.
#include <gtest/gtest.h>

#include "platform/sip/request_check.h"
#include "platform/sip/rtp_events.h"
#include "platform/sip/sdp_streams.h"

namespace {

namespace pf = corvane::platform;
using pf::sip::CheckRequest;
using pf::sip::RequestFacts;

// A request that passes the checks: one of each required header, and a CSeq method equal to the
// request's. The cases start from it and spoil what they are about, so the verdict can be traced
// to that change.
RequestFacts Good(const char* method) {
  RequestFacts f;
  f.method = method;
  f.version = "SIP/2.0";
  f.uriScheme = "sip";
  f.via = f.from = f.to = f.callId = f.cseq = 1;
  f.fromHasUri = f.toHasUri = f.topViaHasHost = true;
  f.cseqMethod = method;
  f.cseqNumber = 1;
  return f;
}

TEST(SipRequestCheck, WhatGoesOnAndWhatIsAnswered) {
  struct Case {
    const char* what;
    RequestFacts request;
    // 0 lets the request go on to the stack, unless dropped is set: then it neither goes on nor is
    // answered.
    std::uint16_t code;
    bool dropped = false;
  };
  // The facts come in by value, so a change made for one row cannot reach another.
  const auto with = [](RequestFacts f, auto change) {
    change(f);
    return f;
  };
  const Case cases[] = {
      {"a good INVITE", Good("INVITE"), 0},
      {"an ACK with two From headers is dropped, not answered",
       with(Good("ACK"), [](RequestFacts& f) { f.from = 2; }), 0, true},
      {"an ACK of another version too", with(Good("ACK"), [](RequestFacts& f) { f.version = "SIP/3.0"; }), 0, true},
      {"an ACK with a Require goes on", with(Good("ACK"), [](RequestFacts& f) { f.require = {"100rel"}; }), 0},
      {"a CANCEL's Require is not judged", with(Good("CANCEL"), [](RequestFacts& f) { f.require = {"timer"}; }), 0},
      {"a BYE with a Require is", with(Good("BYE"), [](RequestFacts& f) { f.require = {"100rel"}; }), 420},
      {"session timers are taken", with(Good("INVITE"), [](RequestFacts& f) { f.require = {"timer"}; }), 0},
      {"the version before the framing",
       with(Good("INVITE"), [](RequestFacts& f) {
         f.version = "SIP/1.0";
         // The missing From is a fault as well, but the version is judged first and decides the
         // answer.
         f.from = 0;
       }), 505},
      {"a CSeq number beyond 2^31", with(Good("OPTIONS"), [](RequestFacts& f) { f.cseqNumber = 0x80000000u; }), 400},
      {"a Content-Length of 11 digits",
       with(Good("INVITE"), [](RequestFacts& f) {
         // contentLength counts the headers of that name, and the text beside it holds the value.
         // A length of 1 fits within the 5 bytes that came, so it is the eleven digits that are
         // refused, not the size.
         f.contentLength = 1;
         f.contentLengthText = "00000000001";
         f.bodySize = 5;
       }), 400},
      {"a Max-Forwards over 255",
       with(Good("INVITE"), [](RequestFacts& f) {
         f.maxForwards = 1;
         f.maxForwardsText = "256";
       }), 400},
      {"an Accept of SDP at q=0",
       with(Good("INVITE"), [](RequestFacts& f) {
         f.hasAccept = true;
         // A q of zero means not acceptable, however many decimals it is written with, so naming
         // SDP here rules it out.
         f.accept = {"application/sdp;q=0.0"};
       }), 406},
      {"an empty Accept takes no body",
       with(Good("INVITE"), [](RequestFacts& f) {
         // The flag tells an empty Accept from an absent one. The good INVITE has no Accept at all
         // and goes on.
         f.hasAccept = true;
         f.accept = {""};
       }), 406},
      {"an Accept of anything", with(Good("INVITE"), [](RequestFacts& f) {
         f.hasAccept = true;
         f.accept = {"*/*"};
       }), 0},
      {"a compressed body",
       with(Good("INVITE"), [](RequestFacts& f) {
         f.contentType = "application/sdp";
         f.bodySize = 10;
         // The type is one the line takes, so the 415 comes from the encoding alone.
         f.contentEncodings = {"gzip"};
       }), 415},
      {"a body without a type",
       with(Good("INVITE"), [](RequestFacts& f) { f.bodySize = 10; }), 415},
      {"an OPTIONS body is not the line's to judge",
       with(Good("OPTIONS"), [](RequestFacts& f) {
         f.contentType = "text/plain";
         f.bodySize = 10;
       }), 0},
      {"sips: the line has no TLS", with(Good("INVITE"), [](RequestFacts& f) { f.uriScheme = "sips"; }), 416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool dropped = false;
    EXPECT_EQ(CheckRequest(c.request, &dropped).code, c.code);
    EXPECT_EQ(dropped, c.dropped);
  }
}

TEST(SipRequestCheck, OnlyTheExtensionsNotTakenAreNamedUnsupported) {
  RequestFacts f = Good("INVITE");
  // timer is supported, so it must not appear in the refusal even though it stands in the same
  // Require.
  f.require = {"timer", "100rel"};
  const pf::sip::Verdict v = CheckRequest(f);
  EXPECT_EQ(v.code, 420);
  EXPECT_EQ(v.headers, "Unsupported: 100rel\r\n");
}

TEST(SipRequestCheck, AContentLengthShortOfTheDatagramCutsTheBody) {
  RequestFacts f = Good("INVITE");
  f.contentLength = 1;
  // The spaces around the number are ignored. Of the 25 bytes that arrived, the first 10 are the
  // body.
  f.contentLengthText = " 10 ";
  f.bodySize = 25;
  EXPECT_EQ(pf::sip::DeclaredBodySize(f), 10u);
  // The text still says 10, but with a header count of 0 it is not looked at.
  f.contentLength = 0;
  EXPECT_EQ(pf::sip::DeclaredBodySize(f), 25u) << "without one, all of it (UDP)";
}

TEST(SipRequestCheck, AResponseWrittenForAnUnreadableRequestEchoesItsHeaders) {
  // The request mixes short and long header names, folds one Via over two lines, has a From that
  // cannot be parsed, and puts a line like a To header after the blank line.
  const std::string request =
      "INVITE sip:a@127.0.0.1 SIP/9.9\r\nv: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5080\r\n ;branch=z9hG4bK-folded\r\nf: \"<<\r\nTo: <sip:a@127.0.0.1>\r\n"
      "i: x@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:b@127.0.0.1>\r\nContent-Length: 0\r\n\r\nTo: not a header";
  // The headers a response must echo are copied as they stand, with short names, fold and broken
  // From kept, and in their order, since the client matches the response by them. Contact is left
  // out, and the text after the blank line is not taken for a header.
  EXPECT_EQ(pf::sip::RawResponse(request, 505, "Version Not Supported"),
            "SIP/2.0 505 Version Not Supported\r\nv: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:5080\r\n ;branch=z9hG4bK-folded\r\nf: \"<<\r\nTo: <sip:a@127.0.0.1>\r\n"
            "i: x@127.0.0.1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n");
  pf::sip::StartLine line;
  // An unknown version still reads as a start line, which is what makes it possible to answer with
  // 505.
  EXPECT_TRUE(pf::sip::ReadStartLine(request, line));
  EXPECT_EQ(line.version, "SIP/9.9");
  EXPECT_FALSE(pf::sip::ReadStartLine("SIP/2.0 200 OK\r\n", line)) << "a response";
  EXPECT_FALSE(pf::sip::ReadStartLine("\r\n\r\n", line)) << "a keep-alive";
}

// A client older than RFC 3261 sends no unique branch, so one is computed from the parts that stay
// equal across a transaction. Equal input must give an equal branch, and a change in the URI, CSeq
// number or top Via a different one.
TEST(SipRequestCheck, AnOlderClientsTransactionIsKnownByItsRequest) {
  const auto branch = [](const char* uri, std::uint32_t cseq, const char* via) {
    return pf::sip::OldClientBranch(uri, "tag-1", "call-1@127.0.0.1", cseq, via);
  };
  const char* via = "SIP/2.0/UDP 127.0.0.1:5070";
  // INVITE, its retransmission, CANCEL and the ACK of a final response
  // share the Request-URI, From tag, Call-ID, CSeq number and top Via.
  EXPECT_EQ(branch("sip:a@127.0.0.1", 1, via), branch("sip:a@127.0.0.1", 1, via));
  EXPECT_NE(branch("sip:a@127.0.0.1", 1, via), branch("sip:a@127.0.0.1", 2, via)) << "the BYE";
  EXPECT_NE(branch("sip:a@127.0.0.1", 1, via), branch("sip:b@127.0.0.1", 1, via));
  EXPECT_NE(branch("sip:a@127.0.0.1", 1, via), branch("sip:a@127.0.0.1", 1, "SIP/2.0/UDP 127.0.0.1:5071"));
  // The computed branch has to pass for an RFC 3261 one itself, which means starting with z9hG4bK.
  EXPECT_TRUE(pf::sip::HasRfc3261Branch(branch("sip:a@127.0.0.1", 1, via)));
  std::string_view top;
  std::size_t end = 0;
  // Two Via values share one line here, under the short name and with extra spaces around them.
  // The top one ends before the comma.
  const std::string request = "INVITE sip:a SIP/2.0\r\nFrom: x\r\nv:  SIP/2.0/UDP h:1;rport , SIP/2.0/UDP h:2\r\n\r\n";
  ASSERT_TRUE(pf::sip::FindTopVia(request, top, end));
  EXPECT_EQ(top, "SIP/2.0/UDP h:1;rport");
  // end is the offset just past the top value, before the space that precedes the comma, so text
  // inserted there would join the first Via and not the second.
  EXPECT_EQ(request.substr(end, 2), " ,");
  EXPECT_FALSE(pf::sip::ViaHasBranch(top));
  // The parameter name is matched in any case, and the value need not start with z9hG4bK to count
  // as a branch.
  EXPECT_TRUE(pf::sip::ViaHasBranch("SIP/2.0/UDP h:1;rport;Branch=1234"));
}

// A stream that is not chosen keeps its m= line and loses its attributes. The lines must all stay,
// because an SDP answer has to hold one stream for each in the offer, in the same order. Bare LF
// line ends come out as CRLF.
TEST(SipSdpStreams, OnlyTheFirstAudioStreamWithAPortGoesWhole) {
  const std::string key = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";
  const std::string offer = "v=0\nc=IN IP4 127.0.0.1\nm=audio 0 RTP/AVP 0\na=sendrecv\n"
                            "m=audio 4000 RTP/SAVP 0\n" + key + "\nm=audio 4002 RTP/AVP 0 8\na=rtpmap:8 PCMA/8000\n"
                            "m=audio 4004 RTP/AVP 0\na=rtpmap:0 PCMU\n";
  // Port 0 marks the first stream as refused and SRTP is not taken here, so port 4002 is the first
  // usable one and keeps its rtpmap. The rtpmap of 4004, which lacks a clock rate, never reaches
  // the stack.
  EXPECT_EQ(pf::sip::OfferForStack(offer),
            "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 0 RTP/AVP 0\r\nm=audio 4000 RTP/SAVP 0\r\n"
            "m=audio 4002 RTP/AVP 0 8\r\na=rtpmap:8 PCMA/8000\r\nm=audio 4004 RTP/AVP 0\r\n");
  // With SRTP taken, port 4000 comes first and keeps its key, and 4002 now loses its rtpmap.
  EXPECT_EQ(pf::sip::OfferForStack(offer, true),
            "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 0 RTP/AVP 0\r\nm=audio 4000 RTP/SAVP 0\r\n" + key +
                "\r\nm=audio 4002 RTP/AVP 0 8\r\nm=audio 4004 RTP/AVP 0\r\n")
      << "an SRTP stream, when the line takes them";
  // Without a key the line can use, the SRTP stream is declined and the
  // plain one after it answered.
  for (const std::string crypto : {"", "a=crypto:1 x\n", "a=crypto:2 AES_256_CM_HMAC_SHA1_80 inline:AAAA\n"}) {
    SCOPED_TRACE(crypto);
    EXPECT_EQ(pf::sip::OfferForStack("v=0\nm=audio 4000 RTP/SAVP 0\n" + crypto + "m=audio 4002 RTP/AVP 0\n", true),
              "v=0\r\nm=audio 4000 RTP/SAVP 0\r\nm=audio 4002 RTP/AVP 0\r\n");
  }
}

// A press is known by its timestamp. A later timestamp ends a press still open before it starts
// the next: in the second case 960 arrives while 160 is open, which reports "1 end" and then "1
// start". Repeated end packets report nothing more, and packets older than the current press are
// ignored. Later is judged modulo 2^32: from 0xFFFFFF00 to 0x40 is a step of 320, so the wrapped
// timestamp counts as new.
TEST(SipReceivedEvents, PressesByTimestamp) {
  struct Packet {
    std::uint32_t ts;
    std::uint8_t event;
    bool end;
  };
  struct Case {
    const char* what;
    std::vector<Packet> packets;
    std::vector<std::string> reported;
  } cases[] = {
      {"a press with its three end packets", {{160, 1, false}, {160, 1, false}, {160, 1, true}, {160, 1, true}},
       {"1 start", "1 end"}},
      {"the same key again, the first press's end lost", {{160, 1, false}, {960, 1, false}, {960, 1, true}},
       {"1 start", "1 end", "1 start", "1 end"}},
      {"only the end packets of a press", {{160, 7, true}, {160, 7, true}}, {"7 start", "7 end"}},
      {"a late packet of the press before", {{960, 2, false}, {160, 1, true}, {960, 2, true}}, {"2 start", "2 end"}},
      {"a timestamp that wraps is still later", {{0xFFFFFF00u, 3, true}, {0x40, 3, false}},
       {"3 start", "3 end", "3 start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh object, because the last timestamp is remembered: after the second
    // case ends at 960, the 160 of the third would look late.
    pf::sip::ReceivedEvents events;
    std::vector<std::string> seen;
    for (const Packet& p : c.packets) {
      // The four bytes are the key, the end bit 0x80 together with a volume of 10, and a duration
      // of 160 in network byte order.
      const std::uint8_t payload[4] = {p.event, std::uint8_t(p.end ? 0x8A : 0x0A), 0, 160};
      events.Take(p.ts, payload, sizeof payload, [&](int e, bool end) {
        seen.push_back(std::to_string(e) + (end ? " end" : " start"));
      });
    }
    EXPECT_EQ(seen, c.reported);
  }
}

}  // namespace
