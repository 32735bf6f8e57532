/*
 * Brings configured codecs, SDP names and static payload numbers to one AudioCodec value, so that
 * PickCodec can compare the two sides' lists. What it picks is the far end's own entry, so the
 * payload type that side assigned comes with the coding.
 */
#include "platform/sip/codec_choice.h"

#include <algorithm>
#include <cctype>

namespace corvane::platform::sip {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

AudioCodec CodecOf(SipCodec codec) {
  switch (codec) {
    case SipCodec::kPcmu: return AudioCodec::kMuLaw;
    case SipCodec::kPcma: return AudioCodec::kALaw;
    case SipCodec::kG722: return AudioCodec::kG722;
  }
  return AudioCodec::kNone;
}

AudioCodec CodecNamed(std::string_view name, unsigned clockRate) {
  if (clockRate != 8000) return AudioCodec::kNone;
  if (SameName(name, "PCMU")) return AudioCodec::kMuLaw;
  if (SameName(name, "PCMA")) return AudioCodec::kALaw;
  if (SameName(name, "G722")) return AudioCodec::kG722;
  return AudioCodec::kNone;
}

AudioCodec StaticCodec(int payloadType) {
  switch (payloadType) {
    case 0: return AudioCodec::kMuLaw;
    case 8: return AudioCodec::kALaw;
    case 9: return AudioCodec::kG722;
    default: return AudioCodec::kNone;
  }
}

bool UsableCodecList(const std::vector<SipCodec>& codecs) {
  // Each entry is searched for among those before it; find gives back `c` itself when there is no
  // earlier copy.
  for (auto c = codecs.begin(); c != codecs.end(); ++c)
    if (std::find(codecs.begin(), c, *c) != c) return false;
  return !codecs.empty();
}

std::optional<FarFormat> PickCodec(const std::vector<SipCodec>& ours, const std::vector<FarFormat>& theirs,
                                   bool theyOffer) {
  const auto isOurs = [&](AudioCodec c) {
    return std::any_of(ours.begin(), ours.end(), [c](SipCodec o) { return CodecOf(o) == c; });
  };
  // With ours G722, PCMU and theirs PCMU (0), G722 (9), their answer yields PCMU with 0, while
  // their offer yields G722 with 9.
  if (!theyOffer) {
    for (const FarFormat& f : theirs)
      if (f.codec != AudioCodec::kNone && isOurs(f.codec)) return f;
    return std::nullopt;
  }
  for (SipCodec o : ours)
    for (const FarFormat& f : theirs)
      if (f.codec == CodecOf(o)) return f;
  return std::nullopt;
}

}  // namespace corvane::platform::sip
