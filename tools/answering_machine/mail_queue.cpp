/*
 * Keeps the list of owed mails and drives their sending, with at most one in flight. Open and Add
 * put mails into the list and call Pump, which starts the earliest due mail or sets a timer for
 * it. The sender's callback leads to OnSent, which removes, gives up or reschedules the mail and
 * calls Pump again, so the chain keeps itself going. The spool mirrors the list on disk. There is
 * no locking: calls and callbacks belong on one thread.
 */
#include "tools/answering_machine/mail_queue.h"

#include <algorithm>
#include <filesystem>

namespace corvane::tools::am {

namespace pf = corvane::platform;

pf::Duration RetryDelay(const RetryPolicy& policy, int attemptsMade) {
  pf::Duration d = policy.firstDelay;
  // With the default policy, 1 failed attempt gives 30 s, 2 give 60 s and 7 give 1920 s; 8 would
  // give 3840 s and are cut to 3600 s. Stopping at the longest delay also keeps the doubling from
  // overflowing.
  for (int i = 1; i < attemptsMade && d < policy.longestDelay; ++i) d *= 2;
  return std::min(d, policy.longestDelay);
}

namespace {

std::string SecondsText(pf::Duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}

}  // namespace

MailQueue::MailQueue(const Mailbox& mailbox, MailSender& sender, RetryPolicy policy, LogFn log)
    : mailbox_(mailbox), sender_(sender), policy_(policy), log_(std::move(log)), spool_(mailbox.dir()) {}

MailQueue::~MailQueue() {
  // The timer's callback holds `this`, so it must not outlive the queue.
  if (timer_ != 0) pf::CancelEvent(timer_);
}

bool MailQueue::Open(std::string* error) {
  if (!spool_.Create(error)) return false;
  std::vector<std::string> notes;
  // Taken-over mails are due now; their attempt counts come from the spool and carry on.
  for (OwedMail& m : spool_.TakeOver(&notes)) owed_.push_back({std::move(m), pf::Clock::Now()});
  for (const std::string& n : notes) Say(n);
  if (!owed_.empty()) Say("mail: " + std::to_string(owed_.size()) + " mail(s) owed from an earlier run");
  Pump();
  return true;
}

void MailQueue::Add(const MessageEntry& entry) {
  Pending p;
  p.mail.entry = entry;
  // Kept as UTF-8, which the queue's JSON files hold as it is.
  p.mail.entry.name = ToUtf8Text(entry.name);
  p.mail.entry.number = ToUtf8Text(entry.number);
  p.due = pf::Clock::Now();
  std::string why;
  if (!spool_.Write(p.mail, &why)) {
    // Still sent in this run; only a restart before it goes out loses it.
    Say("mail: FAILED to keep the mail for " + entry.file + " in the queue (" + why + "); sending it anyway");
  }
  owed_.push_back(std::move(p));
  Pump();
}

std::vector<MailQueue::Pending>::iterator MailQueue::Find(const std::string& file) {
  return std::find_if(owed_.begin(), owed_.end(), [&](const Pending& p) { return p.mail.entry.file == file; });
}

// Starts the next mail that is due, or waits for the first that will be.
void MailQueue::Pump() {
  // Does nothing while a mail is in flight, because OnSent calls Pump again when that one ends.
  if (inFlight_ || owed_.empty()) return;
  if (timer_ != 0) {
    pf::CancelEvent(timer_);
    timer_ = 0;
  }
  const pf::TimePoint now = pf::Clock::Now();
  std::size_t first = 0;
  for (std::size_t i = 1; i < owed_.size(); ++i)
    if (owed_[i].due < owed_[first].due) first = i;
  if (owed_[first].due <= now) {
    StartSend(first);
  } else if (!finishing_) {
    timer_ = pf::ScheduleAt(owed_[first].due, [this] {
      timer_ = 0;
      Pump();
    });
  }
}

void MailQueue::StartSend(std::size_t index) {
  Pending& p = owed_[index];
  // A copy, because the erase below destroys the entry that `p` refers to.
  const std::string file = p.mail.entry.file;
  const std::string wav = mailbox_.PathOf(file);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(wav, ec)) {
    Say("mail: " + file + " is no longer in the mailbox; its mail is dropped");
    spool_.Remove(file);
    owed_.erase(owed_.begin() + static_cast<std::ptrdiff_t>(index));
    Pump();
    return;
  }
  // The attempt counts before it is made, so a run that dies while it
  // sends still uses one up.
  ++p.mail.attempts;
  std::string why;
  // A mail whose first write failed has no spool file, so its count lives in memory only.
  if (spool_.Holds(file) && !spool_.Write(p.mail, &why)) Say("mail: cannot count the attempt in the queue: " + why);
  inFlight_ = true;
  Say("mail: sending the mail for " + file + " to " + sender_.Describe() + " (attempt " +
      std::to_string(p.mail.attempts) + " of " + std::to_string(policy_.attempts) + ")");
  // The queue can be gone when the sender reports back. alive_ dies with it, so lock() then gives
  // null and `this` is not touched.
  std::weak_ptr<int> alive = alive_;
  sender_.Send(ComposeNotice(p.mail.entry, wav), [this, alive, file](bool ok, const std::string& why) {
    if (alive.lock()) OnSent(file, ok, why);
  });
}

void MailQueue::OnSent(const std::string& file, bool ok, const std::string& why) {
  inFlight_ = false;
  // Looked up by name, not by a kept index, since Add can grow the list while the mail is being
  // sent.
  const auto it = Find(file);
  if (it == owed_.end()) return Pump();
  if (ok) {
    Say("mail: sent the mail for " + file);
    spool_.Remove(file);
    owed_.erase(it);
  } else if (it->mail.attempts >= policy_.attempts) {
    std::string error;
    // GiveUp fills `error` only when the file cannot be renamed; the mail leaves the list either
    // way.
    spool_.GiveUp(file, &error);
    Say("mail: FAILED to send the mail for " + file + ": " + why + "; given up after " +
        std::to_string(it->mail.attempts) + " attempts" + (error.empty() ? "" : " (" + error + ")"));
    owed_.erase(it);
  } else {
    const pf::Duration delay = RetryDelay(policy_, it->mail.attempts);
    // The delay counts from the end of the failed attempt, not from its start.
    it->due = pf::Clock::Now() + delay;
    Say("mail: FAILED to send the mail for " + file + ": " + why + "; trying again in " + SecondsText(delay));
  }
  Pump();
}

void MailQueue::Finish(std::chrono::milliseconds realTimeout) {
  // Set before the loop, since OnSent calls Pump from within it and must not leave a new timer
  // behind.
  finishing_ = true;
  if (timer_ != 0) {
    pf::CancelEvent(timer_);
    timer_ = 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  // Each pass ends one attempt; every mail gets at most one more.
  for (std::size_t pass = 0, passes = owed_.size() + 1; pass < passes && inFlight_; ++pass) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew in each pass, so the passes share one deadline.
    if (left.count() <= 0 || !sender_.WaitIdle(left)) break;
    sender_.TakeOutcomes();  // which may start the next mail due
  }
  if (inFlight_) Say("mail: a mail was still being sent at the end; it is sent again at the next start");
  if (!owed_.empty())
    Say("mail: " + std::to_string(owed_.size()) + " mail(s) still owed, kept in " + spool_.dir() +
        " for the next start");
}

}  // namespace corvane::tools::am
