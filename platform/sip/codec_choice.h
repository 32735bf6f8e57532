// Which audio coding a call uses: our order of preference (the line's
// configuration) against the formats the far end's SDP names.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "corvane/platform/sip_line.h"

namespace corvane::platform::sip {

enum class AudioCodec { kNone, kMuLaw, kALaw, kG722 };

AudioCodec CodecOf(SipCodec codec);

// The coding an SDP format names (its rtpmap's name and clock rate; a
// static payload type may come without one): kNone for any other. G.722's
// RTP clock is 8000 although it samples at 16 kHz (RFC 3551).
AudioCodec CodecNamed(std::string_view name, unsigned clockRate);
AudioCodec StaticCodec(int payloadType);

// A list the line can use: at least one codec, none twice.
bool UsableCodecList(const std::vector<SipCodec>& codecs);

struct FarFormat {
  AudioCodec codec = AudioCodec::kNone;
  int payloadType = -1;
};

// The coding a call takes from the far end's formats, in the order its SDP
// lists them. Answering its offer: the first of ours it has. Reading its
// answer to our offer: its first that is ours, the answerer's pick.
// nullopt when none is.
std::optional<FarFormat> PickCodec(const std::vector<SipCodec>& ours, const std::vector<FarFormat>& theirs,
                                   bool theyOffer);

}  // namespace corvane::platform::sip
