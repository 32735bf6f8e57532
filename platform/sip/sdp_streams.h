// The streams of an SDP offer, each judged on its own before the stack
// reads the offer: the line answers one audio stream, and every other
// stream (video, another audio, anything the line does not carry) is
// declined with port 0 whatever its attributes say, so that an odd line in
// a stream the line does not use cannot spoil the whole offer.
#pragma once

#include <string>
#include <string_view>

namespace corvane::platform::sip {

// The offer as the stack is given it: the session lines, the first audio
// stream over RTP/AVP (or RTP/SAVP too, with `takeSavp`, when it has an
// a=crypto the line can use) with a port in
// full, and of every other stream its m= line alone (which the stack then
// answers with port 0). The number and order of the streams stay as
// offered.
// `profile`, when given, is set to the answered stream's ("RTP/AVP" or
// "RTP/SAVP"; empty for none).
std::string OfferForStack(std::string_view offer, bool takeSavp = false, std::string* profile = nullptr);

}  // namespace corvane::platform::sip
