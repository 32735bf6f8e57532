// Message-waiting indication for the mailbox: its counts of new and old
// (saved) messages, kept up to date for a SIP line's subscribers.
//
// Whatever changes the mailbox (a message kept, the owner's menu, the web
// page, --save or --delete from another process, another machine on the
// same folder) appends to its index, so the watch looks at the index's
// size and modification time on a short periodic task on the loop; when
// they differ, it reads the index again and reports the counts when they
// differ from the last it reported. A change shows within one period,
// from this process or any other, with nothing to send between them.
//
// A store beyond the folder (a database several machines share) has no
// such stamp: the watch reads its list every kStoreWatchPeriod instead.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/message_store.h"

namespace corvane::tools::am {

struct MessageCounts {
  unsigned newMessages = 0;
  unsigned oldMessages = 0;  // saved; deleted ones are on their way out
  bool operator==(const MessageCounts&) const = default;
};
MessageCounts CountsOf(const std::vector<MessageEntry>& entries);

inline constexpr platform::Duration kMessageWatchPeriod = std::chrono::seconds(1);
inline constexpr platform::Duration kStoreWatchPeriod = std::chrono::seconds(5);

class MessageWatch {
 public:
  using Report = std::function<void(const MessageCounts&)>;
  MessageWatch(const Mailbox& mailbox, Report report, platform::Duration period = kMessageWatchPeriod);
  MessageWatch(const MessageStore& store, Report report, platform::Duration period = kStoreWatchPeriod);
  ~MessageWatch();
  MessageWatch(const MessageWatch&) = delete;
  MessageWatch& operator=(const MessageWatch&) = delete;

  // Reports the counts as they are, then looks every period.
  void Start();
  // One look now: reads the index when it changed, reports new counts.
  void Check();

 private:
  struct Stamp {
    bool exists = false;
    off_t size = 0;
    timespec mtime{};
    ino_t inode = 0;
    bool operator==(const Stamp& o) const {
      return exists == o.exists && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec && inode == o.inode;
    }
  };
  Stamp StampNow() const;
  void Schedule();

  const Mailbox& mailbox_;
  const MessageStore* store_ = nullptr;  // read at each look, when set
  Report report_;
  platform::Duration period_;
  std::optional<Stamp> seen_;
  std::optional<MessageCounts> reported_;
  platform::EventToken timer_ = 0;
};

}  // namespace corvane::tools::am
