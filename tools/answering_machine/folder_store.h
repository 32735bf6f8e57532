// The mailbox folder as the store of its messages (mailbox.h): the
// default, where each message stays in the folder it was recorded into.
#pragma once

#include "tools/answering_machine/message_store.h"

namespace corvane::tools::am {

// Hands the work of a store to one Mailbox built on the folder's path, so messages are listed,
// marked and deleted where they lie. Recover comes in two steps, interrupted recordings first and
// then deletions left over, with one report for both. Nothing has to travel elsewhere, so Kept and
// SendWaiting do nothing and report nothing.
class FolderStore final : public MessageStore {
 public:
  explicit FolderStore(std::string dir) : mailbox_(std::move(dir)) {}

  std::string Where() const override { return "mailbox " + mailbox_.dir(); }
  const Mailbox& folder() const override { return mailbox_; }

  std::vector<std::string> Recover() override;
  std::vector<std::string> Kept(MessageEntry&) override { return {}; }
  std::vector<std::string> SendWaiting() override { return {}; }

  std::optional<std::vector<MessageEntry>> List(std::string* error) const override { return mailbox_.Read(error); }
  // Unlike List, goes through ReadWithRemoved, so the two results may differ.
  std::optional<std::vector<MessageEntry>> OwnMessages(std::string* error) const override {
    return mailbox_.ReadWithRemoved(error);
  }
  std::optional<StoredAudio> Fetch(const MessageEntry& entry, std::string* error) const override;
  bool SetState(const MessageEntry& entry, MessageState state, std::string* error,
                const std::string& session = {}) const override {
    return mailbox_.SetState(entry.file, state, error, session);
  }
  std::vector<std::string> RemoveDeleted(const std::string& session = {}) const override {
    return mailbox_.RemoveDeleted(session);
  }

 private:
  Mailbox mailbox_;
};

}  // namespace corvane::tools::am
