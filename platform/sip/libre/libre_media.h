// A call's media through the SIP stack: its RTP socket and the SDP offer and
// answer. The provider sees the negotiated result in its own terms.
// Everything runs on the stack's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvane::platform::sip {

enum class G711 { kNone, kMuLaw, kALaw };

struct NegotiatedMedia {
  G711 codec = G711::kNone;
  int payloadType = -1;
  int telephoneEvent = -1;  // payload type of RFC 4733 events, -1 without
  std::string remoteAddress;
  std::uint16_t remotePort = 0;
  bool remoteSends = true;
  bool remoteReceives = true;
};

struct MediaCounters {
  std::uint64_t received = 0;  // RTP from the negotiated address
  std::uint64_t ignored = 0;   // RTP from anywhere else, or before the offer
};

class MediaSession {
 public:
  // Opens an RTP/RTCP socket pair on `address`. nullptr with an errno value.
  static std::unique_ptr<MediaSession> Open(const std::string& address, int& err);
  virtual ~MediaSession() = default;

  virtual std::uint16_t LocalPort() const = 0;
  // Answers a far end's offer: 0 with our answer, or EPROTO when the offer
  // cannot be read or carries no G.711 audio.
  virtual int AnswerOffer(const std::string& offer, std::string& answer) = 0;
  virtual const NegotiatedMedia& negotiated() const = 0;
  virtual MediaCounters counters() const = 0;
};

}  // namespace corvane::platform::sip
