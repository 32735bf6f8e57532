// SDES key attributes: which a=crypto values the line can use, which
// security a stream gets under each policy, and the base64 they carry.
#include <gtest/gtest.h>

#include "platform/sip/media_crypto.h"

namespace {

namespace sip = corvane::platform::sip;
using sip::CryptoSuite;
using sip::SrtpPolicy;

// 30 bytes 0, 1, ... 29 in base64, and 29 of them.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";
// 30 bytes make 40 characters with no padding, and 29 also make 40, the last being "=". The text
// length is the same, so only the decoded length tells a short key from a whole one.
constexpr const char* kShortKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxw=";

// A usable row must give back its tag, suite and key bytes; an unusable one must give no value at
// all. The lifetime may be written as a power of two or as a plain number, but an MKI is refused
// with or without a lifetime before it.
TEST(SipCryptoAttribute, OnlyWhatTheLineCanKeyIsRead) {
  struct Case {
    std::string value;
    bool usable;
    unsigned tag = 0;
    // The defaults let a row name only what matters to it. For unusable rows the tag and suite are
    // never compared.
    CryptoSuite suite = CryptoSuite::kAesCm128HmacSha1_80;
  };
  const std::string k = kKey;
  const Case cases[] = {
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k, true, 1},
      {"7 AES_CM_128_HMAC_SHA1_32 inline:" + k + "|2^31", true, 7, CryptoSuite::kAesCm128HmacSha1_32},
      {"2 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|1048576", true, 2},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|2^20|1:4", false},  // an MKI
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|1:4", false},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + "|2^99", false},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(kShortKey), false},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k.substr(0, 39) + "!", false},
      {"1 AES_256_CM_HMAC_SHA1_80 inline:" + k, false},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + " UNENCRYPTED_SRTP", false},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:" + k + ";inline:" + k, false},
      {"1 AES_CM_128_HMAC_SHA1_80 " + k, false},
      {"x AES_CM_128_HMAC_SHA1_80 inline:" + k, false},
      {"1 AES_CM_128_HMAC_SHA1_80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto read = sip::ReadCrypto(c.value);
    // The two must agree in both directions: a value read from an unusable row ends the test just
    // as a missing one does.
    ASSERT_EQ(read.has_value(), c.usable);
    if (!read) continue;
    EXPECT_EQ(read->tag, c.tag);
    EXPECT_EQ(read->suite, c.suite);
    // The encoded key is the bytes 0 to 29 in order, so byte i must equal i; a shifted or swapped
    // byte shows at its index.
    for (std::size_t i = 0; i < read->key.size(); ++i) EXPECT_EQ(read->key[i], i);
  }
}

// Runs each offer under all three policies. The offer's profile and its keys are varied
// separately, because a plain RTP/AVP offer may still carry a key, and an RTP/SAVP one may carry
// none that can be used.
TEST(SipCryptoAttribute, EachPolicyGivesAStreamItsSecurity) {
  // The good key has tag 3 and the unusable one tag 1, so the tag check below proves which of the
  // two was picked.
  const std::string good = std::string("3 AES_CM_128_HMAC_SHA1_80 inline:") + kKey;
  const std::string unusable = std::string("1 AES_256_CM_HMAC_SHA1_80 inline:") + kKey;
  // kPlain has no flag of its own in the result: it is the stream that is neither refused nor
  // given a key.
  enum Outcome { kPlain, kSrtp, kRefused };
  struct Case {
    const char* what;
    bool savp;
    std::vector<std::string> crypto;
    Outcome off, offer, required;
  };
  const Case cases[] = {
      {"plain RTP/AVP", false, {}, kPlain, kPlain, kRefused},
      {"RTP/AVP with a key it would rather use", false, {good}, kPlain, kSrtp, kSrtp},
      {"RTP/AVP with only keys the line cannot use", false, {unusable}, kPlain, kPlain, kRefused},
      {"RTP/SAVP", true, {good}, kRefused, kSrtp, kSrtp},
      {"RTP/SAVP, the usable key second", true, {unusable, good}, kRefused, kSrtp, kSrtp},
      {"RTP/SAVP without a key", true, {}, kRefused, kRefused, kRefused},
      {"RTP/SAVP with none usable", true, {unusable}, kRefused, kRefused, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::pair<SrtpPolicy, Outcome> wanted[] = {
        {SrtpPolicy::kOff, c.off}, {SrtpPolicy::kOffer, c.offer}, {SrtpPolicy::kRequired, c.required}};
    for (const auto& [policy, outcome] : wanted) {
      SCOPED_TRACE("policy " + std::to_string(static_cast<int>(policy)));
      const sip::StreamSecurity s = sip::ChooseSecurity(c.savp, c.crypto, policy);
      // These two checks together tell the three outcomes apart: refused sets the first, SRTP the
      // second, and plain neither.
      EXPECT_EQ(s.refused, outcome == kRefused);
      EXPECT_EQ(s.chosen.has_value(), outcome == kSrtp);
      if (s.chosen) {
        EXPECT_EQ(s.chosen->tag, 3u);
      }
    }
  }
}

// The known pairs cover no input and each padding length: one byte ends in "==", two in "=", three
// in none. The four high bytes bring in the "/" character and would show a sign-extension mistake.
TEST(SipCryptoAttribute, Base64BothWays) {
  const std::pair<std::string, std::string> known[] = {
      {"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const auto& [plain, coded] : known) {
    EXPECT_EQ(sip::Base64Encode(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()), coded);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(sip::Base64Decode(coded, back)) << coded;
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
  }
  std::vector<std::uint8_t> out;
  // Wrong in length, in where the padding stands, or in alphabet: "TQ=" is not a multiple of four,
  // "TQ==TQ==" goes on after its padding, and "TWF!" has a character outside the set. Only the
  // return value is checked, not what is left in out.
  for (const char* bad : {"TQ=", "T===", "TQ==TQ==", "TW=u", "TWF!", "=TWF"}) EXPECT_FALSE(sip::Base64Decode(bad, out)) << bad;
  sip::MasterKeySalt key{};
  // The same bytes 0 to 29 that kKey encodes, so the written attribute can be compared with that
  // constant.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(sip::CryptoValue(5, CryptoSuite::kAesCm128HmacSha1_32, key),
            std::string("5 AES_CM_128_HMAC_SHA1_32 inline:") + kKey);
}

}  // namespace
