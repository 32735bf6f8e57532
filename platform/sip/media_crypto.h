// SDES keys for SRTP (RFC 4568): the a=crypto attributes of an offer read,
// the one the line takes chosen by its policy, and the attribute of its
// answer written. The keys themselves come from the caller of these
// functions; nothing here keeps or shows them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/platform/sip_line.h"

namespace corvane::platform::sip {

// The suites the line takes: AES in counter mode with a 128-bit key, and
// an 80- or 32-bit HMAC-SHA1 tag.
enum class CryptoSuite { kAesCm128HmacSha1_80, kAesCm128HmacSha1_32 };

// A master key (16 bytes) followed by its salt (14 bytes), as inline: carries it.
inline constexpr std::size_t kMasterKeySaltSize = 30;
using MasterKeySalt = std::array<std::uint8_t, kMasterKeySaltSize>;

// One a=crypto attribute's value that the line can use.
struct CryptoOffer {
  unsigned tag = 0;
  CryptoSuite suite = CryptoSuite::kAesCm128HmacSha1_80;
  MasterKeySalt key{};
};

// Reads an a=crypto value ("1 AES_CM_128_HMAC_SHA1_80 inline:<base64>[|lifetime]"):
// nullopt for a suite the line does not take, a key that is not exactly
// 30 bytes, more than one key, an MKI, a lifetime of other than 2^n (n at
// most 48) or a number, or any session parameter (none is supported).
std::optional<CryptoOffer> ReadCrypto(std::string_view value);

// What the line does with an audio stream, given its profile (RTP/SAVP or
// RTP/AVP), the values of its a=crypto attributes in order, and the
// line's policy:
//  - RTP/SAVP: SRTP with the first usable attribute, unless the policy is
//    off; refused when none is usable.
//  - RTP/AVP with a usable a=crypto (the way callers offer SRTP they can
//    do without): SRTP with it, unless the policy is off; then, and for
//    RTP/AVP without one, plain RTP, which a required policy refuses.
struct StreamSecurity {
  bool refused = false;
  std::optional<CryptoOffer> chosen;  // SRTP with this one; none: plain RTP
};
StreamSecurity ChooseSecurity(bool savp, const std::vector<std::string>& cryptoValues, SrtpPolicy policy);

const char* SuiteName(CryptoSuite suite);
// Our answer's a=crypto value for `tag` and `suite` with our own key.
std::string CryptoValue(unsigned tag, CryptoSuite suite, const MasterKeySalt& key);

// Standard base64 with padding; Decode is false on anything else.
std::string Base64Encode(const std::uint8_t* data, std::size_t size);
bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace corvane::platform::sip
