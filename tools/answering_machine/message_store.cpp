/*
 * Ties a temporary audio file to one StoredAudio at a time: a move passes on the duty to unlink
 * it.
 */
#include "tools/answering_machine/message_store.h"

#include <unistd.h>

namespace corvane::tools::am {

StoredAudio::~StoredAudio() {
  if (temporary_ && !path_.empty()) ::unlink(path_.c_str());
}

StoredAudio::StoredAudio(StoredAudio&& other) noexcept
    : path_(std::move(other.path_)), temporary_(other.temporary_), note_(std::move(other.note_)) {
  other.path_.clear();
  // Otherwise the source's destructor could unlink the file now held here.
  other.temporary_ = false;
}

StoredAudio& StoredAudio::operator=(StoredAudio&& other) noexcept {
  // Moving onto itself would otherwise unlink the file still in use.
  if (this != &other) {
    if (temporary_ && !path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(other.path_);
    temporary_ = other.temporary_;
    note_ = std::move(other.note_);
    other.path_.clear();
    other.temporary_ = false;
  }
  return *this;
}

}  // namespace corvane::tools::am
