// What sends one mail for the mail queue. Sending never blocks the caller:
// Send hands the mail over and returns, and `done` runs later on the
// calling thread's message loop (a posted task) with the outcome, or
// sooner when TakeOutcomes is called.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "tools/answering_machine/mail_notice.h"

namespace corvane::tools::am {

class MailSender {
 public:
  // ok, or the reason the mail did not go out.
  using Done = std::function<void(bool ok, const std::string& why)>;

  virtual ~MailSender() = default;
  virtual void Send(const MailNotice& notice, Done done) = 0;
  // Waits up to `timeout` of real time until no mail is in flight; whether
  // it came to that.
  virtual bool WaitIdle(std::chrono::milliseconds timeout) = 0;
  // Runs at once, on the calling thread, the `done` of each mail that has
  // ended and whose `done` has not run yet (for the end of the program,
  // when the loop no longer runs).
  virtual void TakeOutcomes() = 0;
  // The mail's way, for the log ("owner@example.org via smtp://host:25").
  virtual std::string Describe() const = 0;
};

}  // namespace corvane::tools::am
