// New-message mail: each message the machine keeps is owed a mail, kept in
// the mailbox's mail spool (mail_spool.h) before any attempt, and sent by a
// MailSender one at a time, on the message loop. A mail that does not go
// out is tried again after a growing delay (30 s, then doubling, at most an
// hour apart), at most ten attempts in all, counted across restarts; then
// it is given up (left in the spool as NAME.wav.failed). Every failure is
// logged. A start takes over and sends at once the mails an earlier run
// still owed.
//
// The message itself never waits for its mail: it is in the mailbox before
// the mail is owed, and sending runs beside the machine.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "tools/answering_machine/mail_sender.h"
#include "tools/answering_machine/mail_spool.h"
#include "tools/answering_machine/mailbox.h"

namespace corvane::tools::am {

struct RetryPolicy {
  platform::Duration firstDelay = std::chrono::seconds(30);
  platform::Duration longestDelay = std::chrono::hours(1);
  int attempts = 10;
};

// The wait before the attempt after `attemptsMade` failed ones (from 1).
platform::Duration RetryDelay(const RetryPolicy& policy, int attemptsMade);

class MailQueue {
 public:
  using LogFn = std::function<void(const std::string&)>;

  MailQueue(const Mailbox& mailbox, MailSender& sender, RetryPolicy policy, LogFn log);
  ~MailQueue();
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  // Makes the spool folder and takes over the mails earlier runs still
  // owe, sending starts at once; false with the reason when the folder
  // cannot be made.
  bool Open(std::string* error);

  // A message was kept: its mail is owed from now on.
  void Add(const MessageEntry& entry);

  // The program ends: waits up to `realTimeout` (real time) for the mail
  // in flight and sends those due now, each at most once more; the others
  // stay in the spool for the next start.
  void Finish(std::chrono::milliseconds realTimeout);

  // Mails owed (in flight, due or waiting for their next attempt).
  std::size_t Owed() const { return owed_.size(); }

 private:
  struct Pending {
    OwedMail mail;
    platform::TimePoint due{};
  };

  void Pump();
  void StartSend(std::size_t index);
  void OnSent(const std::string& file, bool ok, const std::string& why);
  std::vector<Pending>::iterator Find(const std::string& file);
  void Say(const std::string& line) { if (log_) log_(line); }

  const Mailbox& mailbox_;
  MailSender& sender_;
  RetryPolicy policy_;
  LogFn log_;
  MailSpool spool_;
  std::vector<Pending> owed_;
  bool inFlight_ = false;
  bool finishing_ = false;
  platform::EventToken timer_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace corvane::tools::am
