#include "tools/answering_machine/folder_store.h"

namespace corvane::tools::am {

std::vector<std::string> FolderStore::Recover() {
  std::vector<std::string> report = mailbox_.RecoverInterrupted();
  // Deletions of a listening session that ended without finishing them.
  for (std::string& line : mailbox_.RemoveDeleted()) report.push_back(std::move(line));
  return report;
}

std::optional<StoredAudio> FolderStore::Fetch(const MessageEntry& entry, std::string*) const {
  return StoredAudio(mailbox_.PathOf(entry.file), false);
}

}  // namespace corvane::tools::am
