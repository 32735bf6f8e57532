// The mailbox page of a running machine (--web): the web server, the
// mailbox's routes and the access rules, served from the machine's loop
// for as long as the service lives.
//
// --web takes ADDR:PORT, [V6ADDR]:PORT or a port alone (on 127.0.0.1);
// port 0 takes any free port, and the line printed at start says which.
// The password comes from --web-password-file (its first line) or the
// CORVANE_WEB_PASSWORD environment variable, never from the command line,
// and is never printed. Listening on an address outside loopback
// (127.0.0.0/8, ::1) needs one; clients other than 127.0.0.1 and ::1 then
// log in with it, whatever address the server listens on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/answering_machine/mailbox.h"
#include "tools/answering_machine/options.h"

namespace corvane::tools::am {

inline constexpr const char* kWebPasswordVariable = "CORVANE_WEB_PASSWORD";

class HttpRouter;
class WebAccess;

// 127.0.0.0/8 or ::1.
bool IsLoopback(const std::string& address);
// ADDR:PORT, [V6ADDR]:PORT or a port alone (on 127.0.0.1).
bool SplitServeAddress(const std::string& text, std::string& address, std::uint16_t& port);
// The page's password from --web-password-file or the environment (empty
// when neither gives one; the variable is taken out of the environment);
// false with a reason when the file gives none.
bool ReadWebPassword(const Options& o, std::string& password, std::string* why);

class WebService {
 public:
  // Starts serving; nullptr with a reason when an option is wrong or the
  // server cannot listen. Runs on the real clock, on the calling thread's
  // loop.
  static std::unique_ptr<WebService> Start(const Options& o, const Mailbox& mailbox, std::string* why);
  ~WebService();
  // "http://127.0.0.1:8080/".
  const std::string& url() const { return url_; }
  // Where other endpoints join the page's server, under its access rules.
  HttpRouter& router();
  WebAccess& access();

  struct Parts;

 private:
  WebService() = default;
  std::unique_ptr<Parts> parts_;
  std::string url_;
};

}  // namespace corvane::tools::am
