#include "tools/answering_machine/sip_line.h"

#include <arpa/inet.h>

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

}  // namespace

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
  a.maxCalls = 1;  // a machine answers one call at a time; more get busy
  if (a.port != 0 && a.port + o.sipLines - 1 > 65535) {
    *why = "--sip-lines: the lines' ports run past 65535";
    return std::nullopt;
  }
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
  for (int i = 1; i < o.sipLines; ++i) {
    pf::sip::SipAccountConfig more = config.accounts[0];
    if (more.port != 0) more.port = static_cast<std::uint16_t>(more.port + i);
    config.accounts.push_back(more);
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
    *why = "the SIP lines do not start on " + config.accounts[0].address + ":" +
           std::to_string(config.accounts[0].port) + (config.accounts.size() > 1 ? " and up" : "") + " (error " + std::to_string(r) +
           (r == pf::LINEERR_OPERATIONFAILED ? ": the socket cannot be opened there" : "") + ")";
    return false;
  }
  return true;
}

std::string SipLineAddress(const pf::sip::SipLineConfig& config, int line) {
  const std::string& host = config.accounts.at(static_cast<std::size_t>(line)).address;
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(pf::sip::SipLinePort(static_cast<pf::DWORD>(line)));
}

}  // namespace corvane::tools::am
