#include "platform/sip/media_crypto.h"

#include <string.h>

namespace corvane::platform::sip {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool Digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// A key lifetime: a number of packets, or 2^n.
bool GoodLifetime(std::string_view s) {
  if (s.substr(0, 2) == "2^") {
    s.remove_prefix(2);
    return Digits(s) && s.size() <= 2 && std::stoi(std::string(s)) <= 48;
  }
  return Digits(s) && s.size() <= 15;
}

}  // namespace

std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t n = std::uint32_t(data[i]) << 16 | (i + 1 < size ? std::uint32_t(data[i + 1]) << 8 : 0) |
                            (i + 2 < size ? data[i + 2] : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < size ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < size ? kAlphabet[n & 63] : '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t n = 0;
    for (int j = 0; j < 4; ++j) {
      const int v = j >= 4 - pad ? 0 : Sextet(text[i + j]);
      if (v < 0) return false;
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return true;
}

const char* SuiteName(CryptoSuite suite) {
  return suite == CryptoSuite::kAesCm128HmacSha1_32 ? "AES_CM_128_HMAC_SHA1_32" : "AES_CM_128_HMAC_SHA1_80";
}

std::optional<CryptoOffer> ReadCrypto(std::string_view value) {
  // tag SP suite SP key-params [SP session-params]
  const std::size_t s1 = value.find(' ');
  if (s1 == std::string_view::npos) return std::nullopt;
  const std::string_view tag = value.substr(0, s1);
  std::string_view rest = value.substr(s1 + 1);
  const std::size_t s2 = rest.find(' ');
  if (s2 == std::string_view::npos) return std::nullopt;
  const std::string_view suite = rest.substr(0, s2);
  rest = rest.substr(s2 + 1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  // A second key (';') or session parameters (' ') are beyond what the line does.
  if (rest.find_first_of("; ") != std::string_view::npos) return std::nullopt;
  if (!Digits(tag) || tag.size() > 9) return std::nullopt;
  CryptoOffer c;
  c.tag = static_cast<unsigned>(std::stoul(std::string(tag)));
  if (suite == "AES_CM_128_HMAC_SHA1_80")
    c.suite = CryptoSuite::kAesCm128HmacSha1_80;
  else if (suite == "AES_CM_128_HMAC_SHA1_32")
    c.suite = CryptoSuite::kAesCm128HmacSha1_32;
  else
    return std::nullopt;
  if (rest.substr(0, 7) != "inline:") return std::nullopt;
  rest.remove_prefix(7);
  // key||lifetime|MKI:length; an MKI the line cannot send or read.
  const std::size_t bar = rest.find('|');
  const std::string_view key = rest.substr(0, bar);
  if (bar != std::string_view::npos) {
    const std::string_view params = rest.substr(bar + 1);
    if (params.find('|') != std::string_view::npos || params.find(':') != std::string_view::npos ||
        !GoodLifetime(params))
      return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  const bool decoded = Base64Decode(key, bytes) && bytes.size() == kMasterKeySaltSize;
  if (decoded) std::copy(bytes.begin(), bytes.end(), c.key.begin());
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
  if (!decoded) return std::nullopt;
  return c;
}

StreamSecurity ChooseSecurity(bool savp, const std::vector<std::string>& cryptoValues, SrtpPolicy policy) {
  StreamSecurity s;
  if (policy != SrtpPolicy::kOff) {
    for (const std::string& v : cryptoValues) {
      if (auto c = ReadCrypto(v)) {
        s.chosen = c;
        return s;
      }
    }
  }
  s.refused = savp || policy == SrtpPolicy::kRequired;
  return s;
}

std::string CryptoValue(unsigned tag, CryptoSuite suite, const MasterKeySalt& key) {
  return std::to_string(tag) + " " + SuiteName(suite) + " inline:" + Base64Encode(key.data(), key.size());
}

}  // namespace corvane::platform::sip
