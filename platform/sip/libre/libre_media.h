// A call's media through the SIP stack: its RTP socket and the SDP offer and
// answer. The provider sees the negotiated result in its own terms.
// Everything runs on the stack's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "corvane/platform/sip_line.h"
#include "platform/sip/call_quality.h"
#include "platform/sip/codec_choice.h"

namespace corvane::platform::sip {

struct NegotiatedMedia {
  AudioCodec codec = AudioCodec::kNone;
  int payloadType = -1;
  int telephoneEvent = -1;  // payload type of RFC 4733 events, -1 without
  std::string remoteAddress;
  std::uint16_t remotePort = 0;
  bool remoteSends = true;
  bool remoteReceives = true;
  bool srtp = false;  // the audio is SRTP both ways
};

struct MediaCounters {
  std::uint64_t received = 0;  // RTP from the negotiated address
  std::uint64_t ignored = 0;   // RTP from anywhere else, before the offer, or malformed
  std::uint64_t sent = 0;
};

// The most payload one received packet may carry (G.711 or G.722 at 120
// ms).
inline constexpr std::size_t kMaxAudioPayload = 960;

struct MediaOptions {
  // Symmetric RTP: until the far end's audio has come, RTP of the
  // negotiated types is taken from any port of the SDP's address or of
  // `callerAddress` (where the call's signalling came from); the first such
  // packet fixes the far end's address and port, both ways. Without it,
  // only the SDP's address and port count.
  bool symmetricRtp = false;
  std::string callerAddress;
  // The address our SDP names (empty: the one the socket is bound to),
  // and the ports the socket may take: an even one of [rtpPortLow,
  // rtpPortHigh], tried in turn from a random one.
  std::string advertisedAddress;
  std::uint16_t rtpPortLow = 10000;
  std::uint16_t rtpPortHigh = 59998;
  // SRTP with SDES keys, as SipLineConfig::srtp says.
  SrtpPolicy srtp = SrtpPolicy::kOff;
  // The codecs, as SipLineConfig::codecs says.
  std::vector<SipCodec> codecs{SipCodec::kPcmu, SipCodec::kPcma, SipCodec::kG722};
};

class MediaSession {
 public:
  // Opens the call's RTP socket on `address`. nullptr with an errno value
  // (EADDRINUSE when no port of the range is free).
  // Once the far end's address is known the socket is connected to it, so
  // the kernel drops whatever comes from anywhere else.
  static std::unique_ptr<MediaSession> Open(const std::string& address, const MediaOptions& options, int& err);
  virtual ~MediaSession();

  virtual std::uint16_t LocalPort() const = 0;
  // Answers a far end's offer: 0 with our answer, or EPROTO when the offer
  // cannot be read, carries none of our codecs, or its security is not one the
  // SRTP policy takes (ENOKEY when no key for it can be had).
  virtual int AnswerOffer(const std::string& offer, std::string& answer) = 0;
  // Our offer for a call we place, and the far end's answer to it: 0, or
  // EPROTO when the answer cannot be read or takes none of our codecs.
  virtual int MakeOffer(std::string& offer) = 0;
  virtual int TakeAnswer(const std::string& answer) = 0;
  // What our next offer or answer says of our side: send only (holding
  // the far end) or send and receive.
  virtual void SetHolding(bool holding) = 0;
  virtual const NegotiatedMedia& negotiated() const = 0;
  virtual MediaCounters counters() const = 0;
  // The call's RTCP figures: the stack reports both ways every few seconds
  // once the far end is known.
  virtual RtcpReading rtcp() const = 0;

  // Sends one packet of encoded audio to the negotiated address; its
  // timestamp moves on by one per byte (G.711: one byte a sample; G.722:
  // one byte two samples, on its RTP clock of 8000).
  virtual int SendAudio(const std::uint8_t* payload, std::size_t size) = 0;
  // The next packet of received audio, in order, out of the jitter buffer:
  // empty when none is due. The view lasts until the next Poll.
  virtual std::span<const std::uint8_t> NextAudio() = 0;

  // Received RTP normally wakes the stack as it arrives. A call whose
  // packets are taken on a clock of its own asks for polling instead: the
  // stack then leaves the socket alone and Poll takes what has arrived
  // since, at once, handled as if it had just come in: at most
  // kMaxPolledPackets, the rest left for the next poll, so that a flooded
  // call cannot hold up the others.
  static constexpr unsigned kMaxPolledPackets = 64;
  virtual void SetPolled(bool polled) = 0;
  virtual void Poll() = 0;

  // RFC 4733 telephone events from the negotiated peer: a digit's start
  // (end false) and its end, each once.
  virtual void SetEventHandler(std::function<void(char digit, bool end)> handler) = 0;
  // Starts or ends an event to send; its packets go out through
  // SendPendingEvent. EPROTO when the far end takes no events.
  virtual int SendEvent(char digit, bool end) = 0;
  // Sends the event packet due in this packet time, if there is one, in
  // place of the audio (true).
  virtual bool SendPendingEvent(std::size_t packetSamples) = 0;
};

}  // namespace corvane::platform::sip
