// Session refreshes the line sends when it is the refresher of a call's
// session timer (RFC 4028): half-way through each interval, an UPDATE with
// Session-Expires when the far end allows UPDATE, a re-INVITE with the
// call's current SDP otherwise (the stack's re-INVITE carries no headers
// of ours, so that one has no Session-Expires). A refresh that times out
// or gets 408 or 481 ends the session; a far end that refuses UPDATE is
// refreshed by re-INVITE from then on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct sip;
struct sipsess;
struct sip_msg;
struct sip_request;

namespace corvane::platform::sip {

class SessionRefresher {
 public:
  struct Hooks {
    std::function<std::string()> currentSdp;  // for a re-INVITE
    std::function<void()> lost;               // the session is over
    // The far end's answer makes it the refresher now, of `interval`.
    std::function<void(std::uint32_t interval)> handedOver;
  };
  SessionRefresher(struct ::sip* stack, struct ::sipsess* sess, std::string contactUri, bool useUpdate, Hooks hooks);
  ~SessionRefresher();
  SessionRefresher(const SessionRefresher&) = delete;
  SessionRefresher& operator=(const SessionRefresher&) = delete;

  // The session was (re)agreed with `interval` just now: the next refresh
  // comes half-way through it.
  void Start(std::uint32_t interval);
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace corvane::platform::sip
