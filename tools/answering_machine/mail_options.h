// The new-message mail's command-line options and what they make: where
// the mails go and through which server, the password from a file or the
// environment only.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/answering_machine/smtp_sender.h"

namespace corvane::tools::am {

// Where the SMTP password comes from when --smtp-password-file is not given.
inline constexpr const char* kSmtpPasswordVariable = "CORVANE_SMTP_PASSWORD";

struct MailOptions {
  std::string to;  // empty: no mail
  std::string from;  // empty: the --mail-to address
  std::string server;
  std::string user;
  std::string passwordFile;  // else CORVANE_SMTP_PASSWORD, when logging in
  bool requireTls = false;
  std::string caFile;  // empty: the system's certificate authorities
};

void AddMailOptions(CLI::App& app, MailOptions& o);

// The sender's settings from the options, the password read; nullopt with
// a reason (never the password) when it cannot be read or is missing.
std::optional<SmtpSettings> SmtpSettingsOf(const MailOptions& o, std::string* why);

}  // namespace corvane::tools::am
