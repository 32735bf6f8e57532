#include "tools/answering_machine/sip_line.h"

#include <arpa/inet.h>
#include <algorithm>

#include "corvane/platform/tapi.h"
#include "tools/answering_machine/secret.h"
#include "tools/answering_machine/listen_address.h"

namespace corvane::tools::am {

namespace pf = corvane::platform;

namespace {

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

}  // namespace

int DefaultMaxCalls() {
  const int room = (pf::sip::SipDescriptorLimit() - kDescriptorsKept) / kDescriptorsPerCall;
  return std::clamp(room, 1, kMostCallsByDefault);
}

std::optional<pf::sip::SipLineConfig> SipLineConfigOf(const Options& o, std::string* why) {
  pf::sip::SipLineConfig config;
  pf::sip::SipAccountConfig& a = config.accounts.at(0);
  if (!SplitListenAddress(o.sipListen, a.address, a.port)) {
    *why = "--sip-listen: takes ADDR:PORT with a numeric address, such as 127.0.0.1:5062 or [::1]:5062";
    return std::nullopt;
  }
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
  if (!o.sipRegister.empty()) {
    if (o.sipRegister.rfind("sip:", 0) != 0 || o.sipRegister.size() <= 4) {
      *why = "--sip-register: takes a registrar's SIP URI, sip:host[:port]";
      return std::nullopt;
    }
    a.registrar = o.sipRegister;
    if (!ReadPassword(o, a.password, why)) {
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
  const std::string& host = config.accounts.at(0).address;
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(pf::sip::SipLinePort(0));
}

}  // namespace corvane::tools::am
