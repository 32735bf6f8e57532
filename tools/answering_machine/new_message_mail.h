// New-message mail as the program runs it: an SMTP sender and the mail
// queue on the mailbox, made from the options at start-up, told of each
// message the machine keeps, and given a bounded while to finish sending
// when the program ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/answering_machine/mail_options.h"
#include "tools/answering_machine/mail_queue.h"
#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/smtp_sender.h"

namespace corvane::tools::am {

class NewMessageMail {
 public:
  // Sending starts with the mails an earlier run still owes; nullptr with
  // a reason when the password cannot be read or the queue cannot be made.
  static std::unique_ptr<NewMessageMail> Start(const MailOptions& o, const Mailbox& mailbox, std::string* why);
  // Waits up to half a minute for the mails in flight and due; the rest
  // stay in the queue for the next start.
  ~NewMessageMail();

  void Kept(const MessageEntry& entry) { queue_.Add(entry); }
  // The messages a run that did not finish left, which this start took
  // over into the mailbox: those marked "interrupted" that `before` (the
  // index before they were taken over) does not hold.
  void KeptEarlier(const std::vector<MessageEntry>& before, const Mailbox& mailbox);

 private:
  NewMessageMail(const SmtpSettings& settings, const Mailbox& mailbox);

  SmtpSender sender_;
  MailQueue queue_;
};

}  // namespace corvane::tools::am
