/*
 * Sends mails one at a time on a worker thread and brings each result back to the thread that made
 * the sender. Send queues a job, Work takes it and runs Transfer without the lock, then stores the
 * outcome and posts a task that runs TakeOutcomes on the loop. mutex_ guards the two queues and
 * the busy and stopping flags; abort_ is atomic because libcurl's callback reads it without the
 * lock.
 */
#include "tools/answering_machine/smtp_sender.h"

#include <curl/curl.h>
#include <string.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace corvane::tools::am {

namespace pf = corvane::platform;

namespace {

// libcurl's global setup has to come before its other calls; call_once keeps several senders from
// repeating it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using List = std::unique_ptr<curl_slist, ListFree>;

// A failed append returns null and leaves the old list whole, still owned by `list`. On success
// the head returned may be the old one, so it is released before the reset, which would otherwise
// free it.
bool Append(List& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (!next) return false;
  list.release();
  list.reset(next);
  return true;
}

// Ends a transfer when the sender is stopping.
int Progress(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl end the transfer.
  return static_cast<const std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

}  // namespace

SmtpSender::SmtpSender(const SmtpSettings& settings) : settings_(settings), loop_(pf::CurrentThreadId()) {
  GlobalInit();
}

SmtpSender::~SmtpSender() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the worker cannot miss the wake-up between testing its condition and
    // going to sleep.
    stopping_ = true;
    // Mails still queued are dropped, and their `done` is not called.
    jobs_.clear();
    abort_ = true;
  }
  wake_.notify_all();
  // The worker uses the members, so it must have ended before they are destroyed.
  if (worker_.joinable()) worker_.join();
  if (!settings_.password.empty()) explicit_bzero(settings_.password.data(), settings_.password.size());
}

std::string SmtpSender::Describe() const { return settings_.to + " via " + settings_.server; }

void SmtpSender::Send(const MailNotice& notice, Done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back({notice, std::move(done)});
    // The thread starts with the first mail, so an unused sender has none.
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  }
  wake_.notify_one();
}

bool SmtpSender::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Idle means nothing queued and nothing in transfer; outcomes may still be waiting for
  // TakeOutcomes.
  return idle_.wait_for(lock, timeout, [this] { return !busy_ && jobs_.empty(); });
}

void SmtpSender::TakeOutcomes() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taken out under the lock but run without it, so a `done` may call Send without locking the
    // mutex twice.
    ready.swap(outcomes_);
  }
  for (auto& done : ready) done();
}

void SmtpSender::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
    }
    const std::string why = Transfer(job.notice);
    // The outcome is kept before the sender counts as idle, so whoever
    // waits for idle finds it.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An empty reason stands for success.
      outcomes_.push_back([done = std::move(job.done), why] { done(why.empty(), why); });
      busy_ = false;
    }
    idle_.notify_all();
    // The task may run after the sender is gone, and then finds the pointer expired. This holds
    // when the sender is destroyed on the loop's own thread.
    std::weak_ptr<int> alive = alive_;
    pf::PostTask(loop_, [this, alive] {
      if (alive.lock()) TakeOutcomes();
    });
  }
}

std::string SmtpSender::Transfer(const MailNotice& notice) {
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return "libcurl cannot make a transfer";
  CURL* c = easy.get();
  std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(c));
  if (!mime) return "libcurl cannot make the message";

  // Mail text has its lines ended by CR LF.
  std::string body;
  for (char ch : notice.body) {
    // Expects bare LF line ends; a CR LF already in the body would become CR CR LF.
    if (ch == '\n') body += '\r';
    body += ch;
  }
  curl_mimepart* text = curl_mime_addpart(mime.get());
  curl_mime_data(text, body.c_str(), body.size());
  curl_mime_type(text, "text/plain; charset=UTF-8");
  curl_mime_encoder(text, "quoted-printable");
  curl_mimepart* wav = curl_mime_addpart(mime.get());
  if (curl_mime_filedata(wav, notice.attachmentPath.c_str()) != CURLE_OK)
    return "cannot read " + notice.attachmentPath;
  // Must follow curl_mime_filedata, which sets the name to the path's last part.
  curl_mime_filename(wav, notice.attachmentName.c_str());
  curl_mime_type(wav, "audio/wav");
  curl_mime_encoder(wav, "base64");

  // libcurl does not copy these lists, so they must last until the transfer ends.
  List headers, recipients;
  const bool built = Append(headers, "Date: " + MailDate(std::chrono::system_clock::now())) &&
                     Append(headers, "From: Corvane answering machine <" + settings_.from + ">") &&
                     Append(headers, "To: <" + settings_.to + ">") && Append(headers, "Subject: " + notice.subject) &&
                     Append(recipients, "<" + settings_.to + ">");
  if (!built) return "out of memory for the headers";

  char error[CURL_ERROR_SIZE] = {};
  const std::string from = "<" + settings_.from + ">";
  curl_easy_setopt(c, CURLOPT_URL, settings_.server.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // ALL fails the mail when the server offers no STARTTLS; TRY goes on without it.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(settings_.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
  if (!settings_.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connectTimeout.count()));
  // Less than 1 byte per second for stallTimeout ends the attempt.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.stallTimeout.count()));
  // Without this, libcurl would not call Progress and a stop would have to wait for the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abort_);

  const CURLcode r = curl_easy_perform(c);
  if (r == CURLE_OK) return {};
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // libcurl does not fill the buffer for every error; the reply code stays 0 when no server
  // answered.
  std::string why = error[0] != 0 ? error : curl_easy_strerror(r);
  if (code != 0) why += " (server reply " + std::to_string(code) + ")";
  return why;
}

}  // namespace corvane::tools::am
