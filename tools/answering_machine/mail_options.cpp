/*
 * Declares the mail options on the command line and turns the parsed values into SMTP settings.
 * AddMailOptions binds the options to a MailOptions and attaches the checks, so malformed
 * addresses and server URLs are refused while parsing. SmtpSettingsOf is for use after that parse:
 * it copies the values, fills in the default sender and fetches the password when a user is set.
 */
#include "tools/answering_machine/mail_options.h"

#include "tools/answering_machine/mail_notice.h"
#include "tools/answering_machine/secret.h"

namespace corvane::tools::am {

namespace {

// Follows the CLI11 validator convention: an empty string accepts the value, other text is the
// error shown to the user.
std::string CheckAddress(const std::string& text) {
  return IsPlainAddress(text) ? std::string() : "takes a plain mail address, local@domain";
}

// smtp://HOST[:PORT] or smtps://HOST[:PORT], nothing after.
std::string CheckServer(const std::string& text) {
  const std::string bad = "takes smtp://HOST[:PORT] or smtps://HOST[:PORT]";
  std::string rest;
  for (const std::string scheme : {"smtp://", "smtps://"})
    if (text.rfind(scheme, 0) == 0) rest = text.substr(scheme.size());
  // One closing slash is tolerated; a second one stays in the host or port and fails the checks
  // there.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host = rest, port;
  // An IPv6 address needs brackets because its own colons would look like the port's: "[::1]:25"
  // gives host "[::1]" and port "25".
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) return bad;
    host = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return bad;
      port = rest.substr(close + 2);
      // "HOST:" is refused at once, so an empty port further down means that none was given.
      if (port.empty()) return bad;
    }
  } else if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty()) return bad;
  }
  if (host.empty() || host.find_first_of(" \t\r\n@/?#") != std::string::npos) return bad;
  // The order matters: at most five characters, digits only, keeps std::stol from throwing, and
  // only then is the range tested. 99999 converts and is refused as above 65535.
  if (!port.empty() &&
      (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stol(port) < 1 ||
       std::stol(port) > 65535))
    return bad;
  return {};
}

}  // namespace

// CLI11 writes into the fields of `o` when it parses, so `o` must outlive the parse.
void AddMailOptions(CLI::App& app, MailOptions& o) {
  const std::string group = "New-message mail";
  auto* to = app.add_option("--mail-to", o.to,
                            "mail each new message, its WAV file attached, to ADDR (no mail without it); mails not "
                            "sent yet wait in the mailbox's .mail-queue folder")
                 ->check(CLI::Validator(CheckAddress, "ADDR"))
                 ->option_text("ADDR")
                 ->group(group);
  auto* server = app.add_option("--smtp-server", o.server, "send the mails through this SMTP server (smtp://HOST:PORT, "
                                "STARTTLS when it offers it, or smtps://HOST:PORT)")
                     ->check(CLI::Validator(CheckServer, "URL"))
                     ->needs(to)
                     ->option_text("URL")
                     ->group(group);
  // Set here because `server` did not exist when `to` was made. The two now need each other, so
  // giving one without the other is a parse error.
  to->needs(server);
  app.add_option("--mail-from", o.from, "the mails' sender address (default: the --mail-to address)")
      ->check(CLI::Validator(CheckAddress, "ADDR"))
      ->needs(to)
      ->option_text("ADDR")
      ->group(group);
  auto* user = app.add_option("--smtp-user", o.user,
                              "log in to the SMTP server as USER; the password is read from --smtp-password-file or "
                              "the CORVANE_SMTP_PASSWORD environment variable")
                   ->needs(server)
                   ->option_text("USER")
                   ->group(group);
  app.add_option("--smtp-password-file", o.passwordFile, "file whose first line is the SMTP password")
      ->check(CLI::ExistingFile)
      ->needs(user)
      ->option_text("FILE")
      ->group(group);
  app.add_flag("--smtp-require-tls", o.requireTls,
               "send only over TLS: a smtp:// server that does not offer STARTTLS gets no mail")
      ->needs(server)
      ->group(group);
  app.add_option("--smtp-ca-file", o.caFile,
                 "trust the server's certificate when one of the certificates in FILE (PEM) signed it, in place of "
                 "the system's certificate authorities")
      ->check(CLI::ExistingFile)
      ->needs(server)
      ->option_text("FILE")
      ->group(group);
}

// `why` must not be null, as the missing-password case writes through it. Without a user no
// password is looked up.
std::optional<SmtpSettings> SmtpSettingsOf(const MailOptions& o, std::string* why) {
  SmtpSettings s;
  s.server = o.server;
  s.to = o.to;
  s.from = o.from.empty() ? o.to : o.from;
  s.user = o.user;
  s.requireTls = o.requireTls;
  s.caFile = o.caFile;
  if (!o.user.empty()) {
    if (!ReadSecret(o.passwordFile, kSmtpPasswordVariable, "--smtp-password-file", s.password, why)) {
      // A failed read may have left part of the secret in the buffer, so it is wiped before the
      // settings are dropped.
      WipeSecret(s.password);
      return std::nullopt;
    }
    // A source that was read but gave nothing also stops here, rather than leading to a login with
    // an empty password.
    if (s.password.empty()) {
      *why = std::string("--smtp-user needs a password: give --smtp-password-file FILE or set ") +
             kSmtpPasswordVariable;
      return std::nullopt;
    }
  }
  return s;
}

}  // namespace corvane::tools::am
