// How a running machine is doing, for a balancer and a scraper: /health
// answers 200 "ok" while the machine takes calls and 503 "draining" or
// "overloaded" when it does not, and /metrics gives its figures in the
// Prometheus text format. Both are served from the machine's own loop, on
// the mailbox page's server (--web) or on one of their own (--metrics).
//
// On loopback no password is asked; a server beyond loopback needs the
// page's password (as --web does), which a client other than this machine
// sends as "Authorization: Bearer PASSWORD" (a scraper's credentials file).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/platform/clock.h"
#include "corvane/platform/message_loop.h"
#include "tools/answering_machine/http_router.h"
#include "tools/answering_machine/machine.h"
#include "tools/answering_machine/options.h"

namespace corvane::tools::am {

class WebAccess;
class WebService;

struct MachineFigures {
  bool takingCalls = true;  // false while draining
  bool overloaded = false;  // the loop lags past its bound
  std::uint64_t callsUp = 0;       // in progress now
  std::uint64_t callsOffered = 0;  // since the start
  std::uint64_t callsTaken = 0;    // answered
  std::uint64_t callsFailed = 0;   // a step failed
  std::uint64_t messagesKept = 0;
  std::uint64_t mailboxWrites = 0;  // index lines appended
  std::uint64_t mailboxWriteFailures = 0;
  std::uint64_t rtpSent = 0;
  std::uint64_t rtpReceived = 0;
  std::uint64_t rtpIgnored = 0;  // from elsewhere than the peers, or malformed
  std::uint64_t rtpLost = 0;     // missing from the peers' streams
  double loopLagSeconds = 0;     // the last look
  double loopLagMaxSeconds = 0;  // the worst since the start
};

// The figures in the Prometheus text format (version 0.0.4).
std::string PrometheusText(const MachineFigures& f);

// How late the loop runs: a task due every `period` notes how long after
// its due time it ran. Lives on the loop's thread.
class LoopLag {
 public:
  explicit LoopLag(platform::Duration period = std::chrono::milliseconds(100));
  ~LoopLag();
  LoopLag(const LoopLag&) = delete;
  LoopLag& operator=(const LoopLag&) = delete;
  platform::Duration last() const { return last_; }
  platform::Duration worst() const { return worst_; }

 private:
  void Arm();
  platform::Duration period_;
  platform::TimePoint due_{};
  platform::EventToken token_ = 0;
  platform::Duration last_{};
  platform::Duration worst_{};
};

// The figures of the machines on SIP lines 0, 1...; overloaded when the
// loop's last look came later than `overloadBound`.
MachineFigures CollectFigures(const std::vector<std::unique_ptr<Machine>>& machines, const LoopLag& lag,
                              platform::Duration overloadBound);

// /health and /metrics on a router. `figures` is asked on each request;
// until it is set, /health answers 503 "starting". `access` lets local
// clients in and others with its password (nullptr: local clients only).
class MetricsRoutes {
 public:
  explicit MetricsRoutes(WebAccess* access) : access_(access) {}
  void SetFigures(std::function<MachineFigures()> figures) { figures_ = std::move(figures); }
  void AddRoutes(HttpRouter& router);

 private:
  // 0 when the client may read the figures, else the status to answer.
  int Check(const HttpRequest& request) const;
  HttpResponse Health(const HttpRequest& request) const;
  HttpResponse Metrics(const HttpRequest& request) const;

  WebAccess* access_;
  std::function<MachineFigures()> figures_;
};

// The routes where --metrics or --web puts them: a server of their own on
// --metrics's address, else the mailbox page's server. nullptr with a
// reason when an option is wrong or the server cannot listen; nullptr
// without one when neither is asked for.
class MetricsService {
 public:
  static std::unique_ptr<MetricsService> Start(const Options& o, WebService* web, std::string* why);
  ~MetricsService();
  void SetFigures(std::function<MachineFigures()> figures);
  // "http://127.0.0.1:9100/metrics".
  const std::string& url() const { return url_; }

  struct Own;

 private:
  MetricsService() = default;
  std::unique_ptr<Own> own_;          // its own server, if any
  std::unique_ptr<MetricsRoutes> routes_;  // on the page's server otherwise
  std::string url_;
};

}  // namespace corvane::tools::am
