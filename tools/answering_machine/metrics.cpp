/*
 * Turns the counters of the running machines into health and Prometheus answers over HTTP. LoopLag
 * measures how late the loop runs, CollectFigures adds that to call, RTP and index counts in one
 * MachineFigures, and MetricsRoutes checks the client before it asks for such a snapshot.
 * MetricsService puts the routes on the mailbox page's router or on a server in Own. Start comes
 * first and SetFigures after it; between the two, admitted clients get 503.
 */
#include "tools/answering_machine/metrics.h"

#include <string.h>

#include <cstdio>

#include "corvane/platform/sip_line.h"
#include "tools/answering_machine/index_file.h"
#include "tools/answering_machine/web_server.h"
#include "tools/answering_machine/web_service.h"
#include "tools/answering_machine/web_session.h"

namespace corvane::tools::am {

namespace pf = corvane::platform;

namespace {

// Seventeen significant digits let a reader get the same double back; 0.1 prints as
// 0.10000000000000001.
void Family(std::string& out, const char* name, const char* type, const char* help, double value) {
  char number[64];
  std::snprintf(number, sizeof number, "%.17g", value);
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " + number +
         "\n";
}

// Counters have an overload of their own so that they print every digit; a double holds whole
// numbers exactly only up to 2^53.
void Family(std::string& out, const char* name, const char* type, const char* help, std::uint64_t value) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
         std::to_string(value) + "\n";
}

double Seconds(pf::Duration d) { return std::chrono::duration<double>(d).count(); }

bool Failed(const CallRecord& call) { return !call.problems.empty(); }

}  // namespace

std::string PrometheusText(const MachineFigures& f) {
  std::string out;
  // The bool is made a uint64_t by hand: its conversions to double and to uint64_t rank equal, so
  // the bare call would be ambiguous between the two Family overloads.
  Family(out, "corvane_taking_calls", "gauge", "1 while the machine takes new calls, 0 while it drains.",
         std::uint64_t{f.takingCalls});
  Family(out, "corvane_overloaded", "gauge", "1 while the loop lags past its bound.", std::uint64_t{f.overloaded});
  Family(out, "corvane_calls_up", "gauge", "Calls in progress.", f.callsUp);
  Family(out, "corvane_calls_offered_total", "counter", "Calls that reached the machine.", f.callsOffered);
  Family(out, "corvane_calls_taken_total", "counter", "Calls the machine answered.", f.callsTaken);
  Family(out, "corvane_calls_failed_total", "counter", "Calls in which a step failed.", f.callsFailed);
  Family(out, "corvane_messages_kept_total", "counter", "Messages kept in the mailbox.", f.messagesKept);
  Family(out, "corvane_mailbox_writes_total", "counter", "Lines this machine appended to the mailbox index.",
         f.mailboxWrites);
  Family(out, "corvane_mailbox_write_failures_total", "counter", "Appends to the mailbox index that failed.",
         f.mailboxWriteFailures);
  Family(out, "corvane_rtp_packets_sent_total", "counter", "RTP packets the SIP lines sent.", f.rtpSent);
  Family(out, "corvane_rtp_packets_received_total", "counter", "RTP packets the SIP lines received from their peers.",
         f.rtpReceived);
  Family(out, "corvane_rtp_packets_ignored_total", "counter",
         "RTP packets the SIP lines ignored: from elsewhere than the peers, or malformed.", f.rtpIgnored);
  Family(out, "corvane_rtp_packets_lost_total", "counter",
         "RTP packets missing from the peers' streams, by their sequence numbers.", f.rtpLost);
  Family(out, "corvane_loop_lag_seconds", "gauge", "How late the loop ran its last periodic look.", f.loopLagSeconds);
  Family(out, "corvane_loop_lag_max_seconds", "gauge", "The latest the loop has run a periodic look since the start.",
         f.loopLagMaxSeconds);
  return out;
}

LoopLag::LoopLag(pf::Duration period) : period_(period) {
  due_ = pf::Clock::Now();
  Arm();
}

// The pending task holds this, so it must not outlive the object.
LoopLag::~LoopLag() { pf::CancelEvent(token_); }

// Due times step from the previous due time, not from when the task ran, so small delays do not
// add up. With a 100 ms period, a look due at 1000 that runs at 1030 notes 30 ms and the next is
// due at 1100; one that runs at 1250 notes 250 ms and the next is due at 1350.
void LoopLag::Arm() {
  due_ += period_;
  token_ = pf::ScheduleAt(due_, [this] {
    const pf::TimePoint now = pf::Clock::Now();
    last_ = now > due_ ? now - due_ : pf::Duration{};
    if (last_ > worst_) worst_ = last_;
    // After a stall the next look is a period from now, not a burst of
    // the looks it missed.
    if (now > due_ + period_) due_ = now;
    Arm();
  });
}

MachineFigures CollectFigures(const std::vector<std::unique_ptr<Machine>>& machines, const LoopLag& lag,
                              pf::Duration overloadBound) {
  MachineFigures f;
  f.takingCalls = pf::sip::SipLinesTakingCalls();
  // A lag equal to the bound does not count as overloaded.
  f.overloaded = lag.last() > overloadBound;
  f.loopLagSeconds = Seconds(lag.last());
  f.loopLagMaxSeconds = Seconds(lag.worst());
  for (std::size_t i = 0; i < machines.size(); ++i) {
    const Machine& m = *machines[i];
    f.callsUp += m.Busy();
    for (const CallRecord& call : m.Calls()) {
      ++f.callsOffered;
      // The yes-or-no values add as 0 or 1, and one call can raise several totals: an answered
      // call that kept a message and had a failed step adds one to all four.
      f.callsTaken += call.answered;
      f.callsFailed += Failed(call);
      f.messagesKept += call.message.has_value();
    }
    // The position in the vector serves as the SIP line number, so the machines must stand in line
    // order.
    const pf::sip::SipLineTraffic t = pf::sip::SipLineTrafficOf(static_cast<pf::DWORD>(i));
    f.rtpSent += t.rtpSent;
    f.rtpReceived += t.rtpReceived;
    f.rtpIgnored += t.rtpIgnored;
    f.rtpLost += t.rtpLost;
  }
  // These counts are not per machine; read inside the loop they would be added once for each line.
  const IndexWrites writes = IndexWriteCounts();
  f.mailboxWrites = writes.written;
  f.mailboxWriteFailures = writes.failed;
  return f;
}

int MetricsRoutes::Check(const HttpRequest& request) const {
  if (!access_) return request.peerIsLocal ? 0 : 403;
  // The host check comes before the pass for local clients, so they are subject to it as well.
  if (const int status = access_->CheckHost(request)) return status;
  if (request.peerIsLocal) return 0;
  if (!access_->HasPassword()) return 403;
  const std::string_view auth = request.Header("authorization").value_or("");
  constexpr std::string_view kBearer = "Bearer ";
  // A missing header reads as empty text and gets 401 here. The match is case-sensitive, and once
  // it holds the text has at least the prefix's seven characters, so the substr below stays in
  // range: "Bearer abc" gives "abc".
  if (auth.substr(0, kBearer.size()) != kBearer) return 401;
  switch (access_->TryPassword(auth.substr(kBearer.size()))) {
    case WebAccess::Login::kOk:
      return 0;
    case WebAccess::Login::kThrottled:
      return 429;
    case WebAccess::Login::kWrong:
      break;
  }
  return 401;
}

HttpResponse MetricsRoutes::Health(const HttpRequest& request) const {
  if (const int status = Check(request)) return TextResponse(status);
  HttpResponse r;
  r.Set("Content-Type", "text/plain; charset=utf-8").Set("Cache-Control", "no-store");
  if (!figures_) {
    r.status = 503;
    r.body = "starting\n";
    return r;
  }
  const MachineFigures f = figures_();
  r.status = f.takingCalls && !f.overloaded ? 200 : 503;
  // Draining is named first when the machine is also overloaded; either one makes the status 503.
  r.body = !f.takingCalls ? "draining\n" : f.overloaded ? "overloaded\n" : "ok\n";
  return r;
}

HttpResponse MetricsRoutes::Metrics(const HttpRequest& request) const {
  if (const int status = Check(request)) return TextResponse(status);
  if (!figures_) return TextResponse(503, "starting");
  HttpResponse r;
  r.Set("Content-Type", "text/plain; version=0.0.4; charset=utf-8").Set("Cache-Control", "no-store");
  r.body = PrometheusText(figures_());
  return r;
}

// The handlers hold this, so the object must stay in place for as long as the router may call
// them.
void MetricsRoutes::AddRoutes(HttpRouter& router) {
  router.Add("GET", "/health", [this](const HttpRequest& request, std::string_view) { return Health(request); });
  router.Add("GET", "/metrics", [this](const HttpRequest& request, std::string_view) { return Metrics(request); });
}

// The order of the members matters: routes takes the address of access and server is given router,
// so both must be built before their users and destroyed after them.
struct MetricsService::Own {
  explicit Own(std::string password) : access(std::move(password)), routes(&access), server(router) {}
  WebAccess access;
  MetricsRoutes routes;
  HttpRouter router;
  WebServer server;  // last: it goes first
};

std::unique_ptr<MetricsService> MetricsService::Start(const Options& o, WebService* web, std::string* why) {
  if (o.service.metrics.empty() && !web) return nullptr;
  auto service = std::unique_ptr<MetricsService>(new MetricsService());
  if (o.service.metrics.empty()) {
    service->routes_ = std::make_unique<MetricsRoutes>(&web->access());
    service->routes_->AddRoutes(web->router());
    service->url_ = web->url() + "metrics";
    return service;
  }
  std::string address;
  std::uint16_t port = 0;
  if (!SplitServeAddress(o.service.metrics, address, port)) {
    *why = "--metrics: takes ADDR:PORT with a numeric address, [V6ADDR]:PORT or a port alone (on 127.0.0.1)";
    return nullptr;
  }
  std::string password;
  // A loopback address skips the password, since Check lets local clients in without one.
  if (!IsLoopback(address)) {
    if (!ReadWebPassword(o, password, why)) return nullptr;
    if (password.empty()) {
      *why = "--metrics: listening on " + address + ", beyond this machine, needs a password: set " +
             kWebPasswordVariable + " (or give --web-password-file with --web)";
      return nullptr;
    }
  }
  service->own_ = std::make_unique<Own>(password);
  // Own received the password by value, so this copy is no longer needed. A plain memset could be
  // optimized away; explicit_bzero is not.
  explicit_bzero(password.data(), password.size());
  // The routes are added before the server listens, so the first request already finds them.
  service->own_->routes.AddRoutes(service->own_->router);
  if (!service->own_->server.Listen(address, port, why)) {
    *why = "--metrics: " + *why;
    return nullptr;
  }
  // An IPv6 address needs brackets in a URL to keep its colons apart from the port's: "::1"
  // becomes "[::1]".
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  service->url_ = "http://" + host + ":" + std::to_string(service->own_->server.port()) + "/metrics";
  return service;
}

// Defined here because unique_ptr needs the full definition of Own to delete it.
MetricsService::~MetricsService() = default;

void MetricsService::SetFigures(std::function<MachineFigures()> figures) {
  (own_ ? own_->routes : *routes_).SetFigures(std::move(figures));
}

}  // namespace corvane::tools::am
