// An owner's listening session, as the mailbox folder sees it: the messages
// the owner deletes wait for the session's end, since the owner may still
// take a deletion back. Several machines may share the folder, and one that
// starts, or another owner's session that ends, removes deleted messages;
// it must leave those of a session still going on elsewhere.
//
// A session holds an flock on ".session-ID.lock" in the folder while it
// lasts (a RecordingClaim: locked before it appears under that name). Its
// deletions carry its ID in the index. A deletion whose session's lock is
// free, or gone, belongs to a session that ended, however it ended.
#pragma once

#include <optional>
#include <string>

#include "tools/answering_machine/recording_claim.h"

namespace corvane::tools::am {

class ListeningSession {
 public:
  ListeningSession(ListeningSession&&) noexcept = default;
  ListeningSession& operator=(ListeningSession&&) noexcept = default;
  ~ListeningSession();

  // Starts a session on the mailbox folder `dir`; nullopt with the reason.
  static std::optional<ListeningSession> Open(const std::string& dir, std::string* error);

  const std::string& id() const { return id_; }

  // Whether the session `id` still holds its lock in `dir`. A lock file
  // left by a session that was killed is removed on the way.
  static bool IsLive(const std::string& dir, const std::string& id);
  // Whether `id` has the form Open gives (digits and dashes).
  static bool GoodId(const std::string& id);
  // Removes the lock files of sessions that ended without removing them.
  static void RemoveStale(const std::string& dir);

 private:
  ListeningSession(RecordingClaim claim, std::string id, std::string path)
      : claim_(std::move(claim)), id_(std::move(id)), path_(std::move(path)) {}

  RecordingClaim claim_;
  std::string id_;
  std::string path_;
};

}  // namespace corvane::tools::am
