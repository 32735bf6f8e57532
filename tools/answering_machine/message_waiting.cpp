/*
 * Polls the mailbox on a timer that renews itself and hands the message counts to a callback when
 * they change. A look passes two filters: an unchanged index stamp skips the read, and unchanged
 * counts skip the report. The timer's task holds this, so the destructor cancels a pending one.
 */
#include "tools/answering_machine/message_waiting.h"

#include <sys/stat.h>

namespace corvane::tools::am {

MessageCounts CountsOf(const std::vector<MessageEntry>& entries) {
  MessageCounts c;
  for (const MessageEntry& e : entries) {
    if (e.state == "new") ++c.newMessages;
    if (e.state == "saved") ++c.oldMessages;
  }
  return c;
}

MessageWatch::MessageWatch(const Mailbox& mailbox, Report report, platform::Duration period)
    : mailbox_(mailbox), report_(std::move(report)), period_(period) {}

MessageWatch::MessageWatch(const MessageStore& store, Report report, platform::Duration period)
    : mailbox_(store.folder()), store_(&store), report_(std::move(report)), period_(period) {}

MessageWatch::~MessageWatch() {
  if (timer_) platform::CancelEvent(timer_);
}

void MessageWatch::Start() {
  Check();
  Schedule();
}

void MessageWatch::Schedule() {
  timer_ = platform::ScheduleAfter(period_, [this] {
    timer_ = 0;
    Check();
    Schedule();
  });
}

MessageWatch::Stamp MessageWatch::StampNow() const {
  Stamp s;
  struct stat st {};
  if (::stat(mailbox_.IndexPath().c_str(), &st) != 0) return s;
  s.exists = true;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.inode = st.st_ino;
  return s;
}

void MessageWatch::Check() {
  // The stamp is taken before the read, so an append landing between the two leaves the older
  // stamp in seen_ and the next look reads again.
  const Stamp now = store_ ? Stamp{} : StampNow();
  if (!store_ && seen_ && *seen_ == now) return;
  const auto entries = store_ ? store_->List(nullptr) : mailbox_.Read(nullptr);
  // An index that does not read (a line half written by another process
  // this instant, say) is looked at again next time.
  if (!entries) return;
  seen_ = now;
  const MessageCounts counts = CountsOf(*entries);
  // reported_ starts empty, so the first list that reads is reported even at 0 new and 0 old.
  if (reported_ && *reported_ == counts) return;
  reported_ = counts;
  report_(counts);
}

}  // namespace corvane::tools::am
