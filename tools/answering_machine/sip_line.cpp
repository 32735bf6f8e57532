/*
 * Turns the parsed options into a SIP line configuration with one account, installs it and tells
 * its address. SipLineConfigOf checks the options in turn and stops at the first bad one with a
 * reason. The caller hands the result to InstallSipLine, which empties its passwords whether or
 * not the line started. SipLineAddress asks the platform for the port, so it belongs after the
 * install.
 */
#include "tools/answering_machine/sip_line.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>

#include "corvane/platform/tapi.h"
#include "tools/answering_machine/secret.h"
#include "tools/answering_machine/listen_address.h"

namespace corvane::tools::am {

namespace pf = corvane::platform;

namespace {

// ReadSecret also succeeds with an empty password, when the variable is not set or the file's
// first line is blank, so emptiness is tested here.
bool ReadPassword(const Options& o, std::string& password, std::string* why) {
  if (!ReadSecret(o.sipPasswordFile, kSipPasswordVariable, "--sip-password-file", password, why)) return false;
  if (password.empty()) {
    *why = std::string("--sip-register needs a password: give --sip-password-file FILE or set ") +
           kSipPasswordVariable;
    return false;
  }
  return true;
}

// What one call holds open: its RTP socket, the recording's file and its
// lock, with room for the mailbox's files and a spare.
constexpr int kDescriptorsPerCall = 5;
// Held back for the program itself: its SIP socket, the stack's own,
// the mailbox, the prompts, the standard streams.
constexpr int kDescriptorsKept = 64;
// The most calls taken by default: what one core carries with room to
// spare, audio both ways on every call (bench/sip/machine_on_one_core.sh:
// 600 such calls kept about 70% of one core busy, 800 over 90%).
constexpr int kMostCallsByDefault = 600;

// "LOW-HIGH", two port numbers of 1024 to 65535 in order.
bool ReadPortRange(const std::string& text, std::uint16_t& low, std::uint16_t& high) {
  // Splits at the first dash; a second one, as in "20000-20099-1", ends up in the high part and
  // fails the digit test.
  const auto dash = text.find('-');
  if (dash == std::string::npos) return false;
  const std::string a = text.substr(0, dash), b = text.substr(dash + 1);
  // Digits only, because strtol would also take signs and leading spaces; at most five, so the
  // value cannot overflow and 99999 is left to the range test below.
  for (const std::string* p : {&a, &b})
    if (p->empty() || p->size() > 5 || p->find_first_not_of("0123456789") != std::string::npos) return false;
  const long l = std::strtol(a.c_str(), nullptr, 10), h = std::strtol(b.c_str(), nullptr, 10);
  if (l < 1024 || h > 65535 || l > h) return false;
  low = static_cast<std::uint16_t>(l);
  high = static_cast<std::uint16_t>(h);
  return true;
}

// "g722,pcmu,pcma": known names, each once, in order.
bool ReadCodecs(const std::string& text, std::vector<pf::sip::SipCodec>& codecs) {
  codecs.clear();
  std::size_t at = 0;
  // "<=" gives an empty text or a trailing comma one more turn with an empty name, which is
  // refused: "g722," has size 5 and its second turn starts at 5. Without a trailing comma, `at`
  // ends at size + 1 and the loop stops.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    std::string name = text.substr(at, comma - at);
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "pcmu") codecs.push_back(pf::sip::SipCodec::kPcmu);
    else if (name == "pcma") codecs.push_back(pf::sip::SipCodec::kPcma);
    else if (name == "g722") codecs.push_back(pf::sip::SipCodec::kG722);
    else return false;
    at = comma + 1;
  }
  // Compares each codec with those before it, so "pcmu,g722,pcmu" fails at its third name.
  for (auto c = codecs.begin(); c != codecs.end(); ++c)
    if (std::find(codecs.begin(), c, *c) != c) return false;
  return true;
}

// inet_pton takes only numeric addresses, so a host name fails here without a lookup.
bool Numeric(const std::string& text) {
  in_addr a4{};
  in6_addr a6{};
  return inet_pton(AF_INET, text.c_str(), &a4) == 1 || inet_pton(AF_INET6, text.c_str(), &a6) == 1;
}

// The transport, TLS, SRTP, port and address options, onto `config`.
bool ApplyDeployment(const Options& o, pf::sip::SipLineConfig& config, std::string* why) {
  pf::sip::SipAccountConfig& a = config.accounts.at(0);
  a.transport = o.sipTransport == "tcp"   ? pf::sip::SipTransport::kTcp
                : o.sipTransport == "tls" ? pf::sip::SipTransport::kTls
                                          : pf::sip::SipTransport::kUdp;
  const bool anyTls = !o.sipTlsCert.empty() || !o.sipTlsKey.empty() || !o.sipTlsCa.empty();
  // Only the certificate and the key are required; --sip-tls-ca may stay empty.
  if (a.transport == pf::sip::SipTransport::kTls && (o.sipTlsCert.empty() || o.sipTlsKey.empty())) {
    *why = "--sip-transport tls: needs --sip-tls-cert and --sip-tls-key";
    return false;
  }
  if (a.transport != pf::sip::SipTransport::kTls && anyTls) {
    *why = "--sip-tls-cert, --sip-tls-key and --sip-tls-ca: need --sip-transport tls";
    return false;
  }
  a.tlsCertificateFile = o.sipTlsCert;
  a.tlsKeyFile = o.sipTlsKey;
  a.tlsCaFile = o.sipTlsCa;
  config.srtp = o.sipSrtp == "off"        ? pf::sip::SrtpPolicy::kOff
                : o.sipSrtp == "required" ? pf::sip::SrtpPolicy::kRequired
                                          : pf::sip::SrtpPolicy::kOffer;
  config.sessionExpires = o.sipSessionExpires;
  if (!ReadCodecs(o.sipCodecs, config.codecs)) {
    *why = "--sip-codecs: takes pcmu, pcma and g722 in order of preference, comma-separated, each at most once, "
           "such as g722,pcmu,pcma (not \"" + o.sipCodecs + "\")";
    return false;
  }
  if (!o.rtpPorts.empty()) {
    // Two neighbouring ports hold an even one in any case, so only a range of a single port can
    // lack it: 20001-20001 is refused, 20001-20002 passes.
    if (!ReadPortRange(o.rtpPorts, config.rtpPortLow, config.rtpPortHigh) ||
        (config.rtpPortLow == config.rtpPortHigh && config.rtpPortLow % 2)) {
      *why = "--rtp-ports: takes LOW-HIGH, ports of 1024 to 65535 holding an even one, such as 20000-20099";
      return false;
    }
  }
  if (!o.sipBind.empty()) {
    if (!Numeric(o.sipBind)) {
      *why = "--sip-bind: takes a numeric address, such as 0.0.0.0 (all interfaces), :: or 127.0.0.1";
      return false;
    }
    // The listen address must be copied before the next line replaces it: the socket then binds to
    // --sip-bind while peers are still given the --sip-listen address.
    a.advertisedAddress = a.address;  // --sip-listen's, unless told otherwise
    a.address = o.sipBind;
  }
  if (!o.sipAdvertise.empty()) {
    if (!Numeric(o.sipAdvertise) || o.sipAdvertise == "0.0.0.0" || o.sipAdvertise == "::") {
      *why = "--sip-advertise: takes a numeric address of this host as peers reach it";
      return false;
    }
    a.advertisedAddress = o.sipAdvertise;
  }
  if (a.advertisedAddress.empty() && (a.address == "0.0.0.0" || a.address == "::")) {
    *why = "--sip-listen: all interfaces need --sip-advertise, the address peers are given";
    return false;
  }
  return true;
}

}  // namespace

int DefaultMaxCalls() {
  // A limit of 1024 gives (1024 - 64) / 5 = 192 calls; 4096 gives 806, cut to 600; 64 gives 0,
  // raised to 1 so that the line can take a call.
  const int room = (pf::sip::SipDescriptorLimit() - kDescriptorsKept) / kDescriptorsPerCall;
  return std::clamp(room, 1, kMostCallsByDefault);
}

// `why` must not be null, since the reasons are written through it without a test.
std::optional<pf::sip::SipLineConfig> SipLineConfigOf(const Options& o, std::string* why) {
  pf::sip::SipLineConfig config;
  pf::sip::SipAccountConfig& a = config.accounts.at(0);
  if (!SplitListenAddress(o.sipListen, a.address, a.port)) {
    *why = "--sip-listen: takes ADDR:PORT with a numeric address, such as 127.0.0.1:5062 or [::1]:5062";
    return std::nullopt;
  }
  // These characters separate the parts of a SIP URI or header, so a name holding one would be
  // read as something else.
  if (o.sipUser.empty() || o.sipUser.find_first_of(" \t\r\n<>@:;\"") != std::string::npos) {
    *why = "--sip-user: takes a plain user name, without spaces or any of <>@:;\"";
    return std::nullopt;
  }
  a.user = o.sipUser;
  a.displayName = o.sipDisplayName;
  // One line on the port for each call at once, a machine on each.
  a.appearances = static_cast<unsigned>(o.maxCalls > 0 ? o.maxCalls : DefaultMaxCalls());
  a.maxCalls = 1;
  config.maxNewCallsPerSecond = static_cast<unsigned>(o.maxCallRate);
  // Must follow the split of --sip-listen, because --sip-bind moves that address to the advertised
  // one.
  if (!ApplyDeployment(o, config, why)) return std::nullopt;
  if (!o.mwiNotify.empty()) {
    // rfind from position 0 tests just the start of the text; a size of 4 would be "sip:" with
    // nothing after it.
    if (o.mwiNotify.rfind("sip:", 0) != 0 || o.mwiNotify.size() <= 4 ||
        o.mwiNotify.find_first_of(" \t\r\n<>\"") != std::string::npos) {
      *why = "--mwi-notify: takes a phone's SIP URI, such as sip:desk@127.0.0.1:5070";
      return std::nullopt;
    }
    a.mwiNotifyUri = o.mwiNotify;
  }
  if (!o.sipRegister.empty()) {
    if (o.sipRegister.rfind("sip:", 0) != 0 || o.sipRegister.size() <= 4) {
      *why = "--sip-register: takes a registrar's SIP URI, sip:host[:port]";
      return std::nullopt;
    }
    a.registrar = o.sipRegister;
    // The password is read last, so no later option error can return while the configuration holds
    // it.
    if (!ReadPassword(o, a.password, why)) {
      // The configuration is dropped here, and a string's destructor does not overwrite its
      // characters.
      WipeSecret(a.password);
      return std::nullopt;
    }
  }
  return config;
}

void WipePasswords(pf::sip::SipLineConfig& config) {
  for (auto& a : config.accounts) WipeSecret(a.password);
}

bool InstallSipLine(pf::sip::SipLineConfig& config, std::string* why) {
  const pf::LONG r = pf::sip::InstallSipLines(config);
  // Wiped before the result is looked at, so a failed install clears the passwords too. A second
  // try with the same configuration would need them read again.
  WipePasswords(config);
  if (r != 0) {
    *why = "the SIP line does not start on " + config.accounts[0].address + ":" +
           std::to_string(config.accounts[0].port) + " (error " + std::to_string(r) +
           (r == pf::LINEERR_OPERATIONFAILED ? ": the socket cannot be opened there" : "") + ")";
    return false;
  }
  return true;
}

std::string SipLineAddress(const pf::sip::SipLineConfig& config) {
  const pf::sip::SipAccountConfig& a = config.accounts.at(0);
  const std::string& host = a.advertisedAddress.empty() ? a.address : a.advertisedAddress;
  // An IPv6 address gets brackets to keep its colons apart from the port's: "::1" becomes
  // "[::1]:5062".
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(pf::sip::SipLinePort(0));
}

}  // namespace corvane::tools::am
