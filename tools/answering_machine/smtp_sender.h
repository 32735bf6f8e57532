// Sends the new-message mails through an SMTP server with libcurl: its
// SMTP client and MIME builder (curl_mime_*), STARTTLS when the server
// offers it (or required), and login when a user is given.
//
// The exchange with the server blocks, so it runs on a worker thread of
// its own, one mail at a time, and each outcome is posted back as a task
// to the thread that made the sender (the machine's message loop). The
// machine's loop never waits for the server; the worker gives up on a
// server that stops answering (a minute without progress) and is stopped
// within a second when the sender goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "corvane/platform/message_loop.h"
#include "tools/answering_machine/mail_sender.h"

namespace corvane::tools::am {

struct SmtpSettings {
  std::string server;  // smtp://HOST:PORT or smtps://HOST:PORT
  std::string from;
  std::string to;
  std::string user;      // empty: no login
  std::string password;  // wiped when the sender goes
  bool requireTls = false;
  std::string caFile;  // PEM certificates to trust; empty: the system's
  std::chrono::seconds connectTimeout{15};
  std::chrono::seconds stallTimeout{60};  // no progress for this long ends the attempt
};

class SmtpSender : public MailSender {
 public:
  explicit SmtpSender(const SmtpSettings& settings);
  ~SmtpSender() override;
  SmtpSender(const SmtpSender&) = delete;
  SmtpSender& operator=(const SmtpSender&) = delete;

  void Send(const MailNotice& notice, Done done) override;
  bool WaitIdle(std::chrono::milliseconds timeout) override;
  void TakeOutcomes() override;
  std::string Describe() const override;

 private:
  struct Job {
    MailNotice notice;
    Done done;
  };

  void Work();
  // One mail through libcurl: empty when it went out, else why not.
  std::string Transfer(const MailNotice& notice);

  SmtpSettings settings_;
  platform::ThreadId loop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  std::deque<std::function<void()>> outcomes_;  // ended mails' `done`, to run on the loop
  bool busy_ = false;
  bool stopping_ = false;
  std::atomic<bool> abort_{false};  // read by the transfer in progress
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for the posted tasks
  std::thread worker_;
};

}  // namespace corvane::tools::am
