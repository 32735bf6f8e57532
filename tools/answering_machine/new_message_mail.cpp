/*
 * Joins an SMTP sender and a mail queue for as long as the program runs. Start makes the settings,
 * builds both, wipes its copy of the password and then opens the queue, giving up with nullptr if
 * a step fails. Messages enter through Kept, and the destructor bounds the final wait.
 */
#include "tools/answering_machine/new_message_mail.h"

#include <cstdio>
#include <set>

#include "tools/answering_machine/log.h"
#include "tools/answering_machine/secret.h"

namespace corvane::tools::am {

using namespace std::chrono_literals;

NewMessageMail::NewMessageMail(const SmtpSettings& settings, const Mailbox& mailbox)
    : sender_(settings), queue_(mailbox, sender_, RetryPolicy{}, [](const std::string& line) { Log(line); }) {}

std::unique_ptr<NewMessageMail> NewMessageMail::Start(const MailOptions& o, const Mailbox& mailbox, std::string* why) {
  std::optional<SmtpSettings> settings = SmtpSettingsOf(o, why);
  if (!settings) return nullptr;
  std::printf("new-message mail: to %s from %s via %s%s%s\n", settings->to.c_str(), settings->from.c_str(),
              settings->server.c_str(), settings->user.empty() ? "" : (", logging in as " + settings->user).c_str(),
              settings->requireTls ? ", TLS required" : "");
  std::unique_ptr<NewMessageMail> mail(new NewMessageMail(*settings, mailbox));
  WipeSecret(settings->password);
  if (!mail->queue_.Open(why)) return nullptr;
  return mail;
}

// Entries are matched by file name. If before holds a.wav and the index now has a.wav and b.wav,
// both interrupted, just b.wav is queued. An index that does not read queues nothing.
void NewMessageMail::KeptEarlier(const std::vector<MessageEntry>& before, const Mailbox& mailbox) {
  std::set<std::string> known;
  for (const MessageEntry& e : before) known.insert(e.file);
  const auto now = mailbox.Read(nullptr);
  if (!now) return;
  for (const MessageEntry& e : *now)
    if (e.ended == "interrupted" && !known.count(e.file)) Kept(e);
}

NewMessageMail::~NewMessageMail() { queue_.Finish(30s); }

}  // namespace corvane::tools::am
