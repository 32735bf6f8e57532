// The CPU the kernel alone charges an RTP endpoint per call-second on this
// machine: the floor under the SIP line's own figure. Every call carries one
// 172-byte packet (12-byte RTP header, 160 bytes of G.711) each way every
// 20 ms, on 127.0.0.1. Two endpoint designs, side by side in one run:
//   per-call  one socket per call, connected to its far end; each tick one
//             send per socket, then one non-blocking recvmmsg per socket (the
//             least a stack with a socket per call can do: no poll, no timers)
//   shared    one socket for all calls; each tick sendmmsg in batches of up to
//             1024, each message addressed to its call's far end, then
//             recvmmsg in batches, the calls told apart by source port
//   uring     one socket per call as in per-call, but each tick's sends go
//             to the kernel in one io_uring submission, and so do its
//             receives (one per socket, again for every socket that had
//             one, until every socket is empty); built when liburing is
//             there, skipped with a note when the kernel refuses a ring
// A second thread plays the far ends, one socket per call, sending one packet
// per call every 20 ms out of phase with the endpoint and draining what comes
// back. Only the endpoint thread's CPU is counted
// (CLOCK_THREAD_CPUTIME_ID: loopback delivery runs in softirq on the sending
// thread and is charged to it, as it is to the SIP line), over the ticks after
// the first second, split into kernel and user time by getrusage(RUSAGE_THREAD).
//   bench_udp_floor [--calls N] [--seconds S]
//                   [--mode per-call|shared|uring|both|all] [--cpu K]
//     N 1..5000 (default 200), S 1..60 (default 6); both (per-call and
//     shared) by default, all adds uring;
//     --cpu pins the endpoint thread to core K and the far ends to another.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if CORVANE_HAVE_LIBURING
#include <liburing.h>
#endif

namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kPacketBytes = kHeaderBytes + 160;
constexpr std::int64_t kTickNs = 20'000'000;
constexpr int kTicksPerSecond = 50;
// The kernel splits a thread's CPU into user and kernel time by sampling it on
// its scheduler tick, and 20 ms is a whole number of ticks at any usual rate:
// an endpoint waking on the dot would be sampled at the same point of its work
// every time. Each tick's wake-up is put off by a pseudo-random 0-10 ms
// (one scheduler tick at 100 Hz, ten at 1000 Hz) so that the samples fall all
// over it; the far ends send at 15 ms, between two of the endpoint's wake-ups.
constexpr std::int64_t kDitherNs = 10'000'000;
constexpr std::int64_t kFarEndPhaseNs = 15'000'000;
constexpr std::size_t kSharedBatch = 1024;  // messages per sendmmsg/recvmmsg on the shared socket
constexpr std::size_t kPerCallBatch = 4;    // a per-call socket holds about one packet a tick
constexpr std::size_t kSlotBytes = 256;     // room per received message; a longer one is foreign

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_udp_floor: %s\n", what.c_str());
  std::exit(1);
}

[[noreturn]] void FailErrno(const std::string& what) {
  const int error = errno;
  Fail(what + ": " + std::strerror(error));
}

std::int64_t Now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void SleepUntil(std::int64_t monotonicNs) {
  const timespec t{time_t(monotonicNs / 1'000'000'000), long(monotonicNs % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

void Pin(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (const int e = pthread_setaffinity_np(pthread_self(), sizeof set, &set); e != 0)
    Fail("cannot pin a thread to core " + std::to_string(cpu) + ": " + std::strerror(e));
}

// A UDP socket bound to 127.0.0.1 on a port of the kernel's choosing; closed
// with its owner.
class Socket {
 public:
  explicit Socket(const char* role) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) FailErrno(std::string("cannot open a UDP socket for ") + role);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address_;
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length) != 0)
      FailErrno(std::string("cannot bind a UDP socket for ") + role + " to 127.0.0.1");
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)), address_(other.address_) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }

  void ConnectTo(const sockaddr_in& peer) const {
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
      FailErrno("cannot connect a UDP socket");
  }
  int fd() const { return fd_; }
  const sockaddr_in& address() const { return address_; }

 private:
  int fd_;
  sockaddr_in address_{};
};

std::vector<Socket> OpenSockets(const char* role, std::size_t count) {
  std::vector<Socket> sockets;
  sockets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) sockets.emplace_back(role);
  return sockets;
}

// One RTP packet per call, A-law silence, its sequence number and timestamp
// moved on each tick as a sender would.
class RtpPackets {
 public:
  explicit RtpPackets(std::size_t calls) : bytes_(calls * kPacketBytes, 0xD5) {
    for (std::size_t call = 0; call < calls; ++call) {
      std::uint8_t* p = At(call);
      p[0] = 0x80;  // version 2
      p[1] = 8;     // PCMA
      const std::uint32_t ssrc = htonl(std::uint32_t(0x4000'0000 + call));
      std::memcpy(p + 8, &ssrc, 4);
    }
  }
  void Advance() {
    const std::uint16_t sequence = htons(++sequence_);
    const std::uint32_t timestamp = htonl(timestamp_ += 160);
    for (std::size_t at = 0; at < bytes_.size(); at += kPacketBytes) {
      std::memcpy(&bytes_[at + 2], &sequence, 2);
      std::memcpy(&bytes_[at + 4], &timestamp, 4);
    }
  }
  std::uint8_t* At(std::size_t call) { return bytes_.data() + call * kPacketBytes; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint16_t sequence_ = 0;
  std::uint32_t timestamp_ = 0;
};

struct Counts {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t sendErrors = 0;
  std::uint64_t foreign = 0;  // wrong length, or from no call's far end
};

// Sends call i's packet on connected socket i, one send per call.
void SendOneEach(const std::vector<Socket>& sockets, RtpPackets& packets, Counts& counts) {
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (send(sockets[i].fd(), packets.At(i), kPacketBytes, 0) == ssize_t(kPacketBytes))
      ++counts.sent;
    else
      ++counts.sendErrors;
  }
}

// Buffers for recvmmsg of up to `slots` messages with their source addresses.
class ReceiveBatch {
 public:
  explicit ReceiveBatch(std::size_t slots)
      : bytes_(slots * kSlotBytes), iov_(slots), sources_(slots), messages_(slots) {
    for (std::size_t i = 0; i < slots; ++i) {
      iov_[i] = {bytes_.data() + i * kSlotBytes, kSlotBytes};
      messages_[i].msg_hdr.msg_iov = &iov_[i];
      messages_[i].msg_hdr.msg_iovlen = 1;
      messages_[i].msg_hdr.msg_name = &sources_[i];
    }
  }

  // Takes everything queued on `fd` without blocking: recvmmsg until one
  // returns less than a full batch. Hands each message's source port and
  // length to `take`.
  template <class Take>
  void Drain(int fd, Take&& take) {
    for (;;) {
      for (auto& m : messages_) m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
      const int n = recvmmsg(fd, messages_.data(), unsigned(messages_.size()), MSG_DONTWAIT, nullptr);
      if (n <= 0) return;
      for (int i = 0; i < n; ++i) take(ntohs(sources_[i].sin_port), messages_[i].msg_len);
      if (std::size_t(n) < messages_.size()) return;
    }
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<iovec> iov_;
  std::vector<sockaddr_in> sources_;
  std::vector<mmsghdr> messages_;
};

class Endpoint {
 public:
  virtual ~Endpoint() = default;
  virtual void Tick() = 0;   // one packet out per call, then all that came in
  virtual void Drain() = 0;  // what came in since the last tick
  virtual std::vector<sockaddr_in> Addresses() const = 0;
  const Counts& counts() const { return counts_; }

 protected:
  void Take(bool fromACall, unsigned length) {
    if (fromACall && length == kPacketBytes)
      ++counts_.received;
    else
      ++counts_.foreign;
  }
  Counts counts_;
};

class PerCallEndpoint final : public Endpoint {
 public:
  explicit PerCallEndpoint(std::size_t calls)
      : sockets_(OpenSockets("the endpoint", calls)), packets_(calls), batch_(kPerCallBatch) {}

  void ConnectTo(const std::vector<Socket>& farEnds) {
    for (std::size_t i = 0; i < sockets_.size(); ++i) sockets_[i].ConnectTo(farEnds[i].address());
  }
  void Tick() override {
    packets_.Advance();
    SendOneEach(sockets_, packets_, counts_);
    Drain();
  }
  void Drain() override {
    // A connected socket only takes packets from its own far end.
    for (const Socket& s : sockets_)
      batch_.Drain(s.fd(), [this](std::uint16_t, unsigned length) { Take(true, length); });
  }
  std::vector<sockaddr_in> Addresses() const override {
    std::vector<sockaddr_in> addresses;
    for (const Socket& s : sockets_) addresses.push_back(s.address());
    return addresses;
  }

 private:
  std::vector<Socket> sockets_;
  RtpPackets packets_;
  ReceiveBatch batch_;
};

class SharedEndpoint final : public Endpoint {
 public:
  explicit SharedEndpoint(std::size_t calls)
      : socket_("the endpoint"),
        packets_(calls),
        batch_(kSharedBatch),
        messages_(calls),
        iov_(calls),
        farAddresses_(calls) {
    // A whole tick of every call's packets waits here between drains: 4 KiB
    // a call (the kernel doubles what it is asked for) where the default is
    // less.
    socklen_t length = sizeof receiveBuffer_;
    getsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &length);
    const int wanted = int(std::min<std::size_t>(calls * 2048, 1 << 29));
    if (receiveBuffer_ < 2 * wanted) {
      if (setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0 &&
          setsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted) != 0)
        FailErrno("cannot size the shared socket's receive buffer");
      getsockopt(socket_.fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &length);
    }
  }

  void ConnectTo(const std::vector<Socket>& farEnds) {
    for (std::size_t i = 0; i < farEnds.size(); ++i) {
      farAddresses_[i] = farEnds[i].address();
      iov_[i] = {packets_.At(i), kPacketBytes};
      messages_[i].msg_hdr = {};
      messages_[i].msg_hdr.msg_name = &farAddresses_[i];
      messages_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      messages_[i].msg_hdr.msg_iov = &iov_[i];
      messages_[i].msg_hdr.msg_iovlen = 1;
      callOfPort_[ntohs(farEnds[i].address().sin_port)] = int(i);
    }
  }
  void Tick() override {
    packets_.Advance();
    for (std::size_t at = 0; at < messages_.size(); at += kSharedBatch) {
      const std::size_t count = std::min(kSharedBatch, messages_.size() - at);
      const int n = sendmmsg(socket_.fd(), &messages_[at], unsigned(count), 0);
      const std::size_t sent = n > 0 ? std::size_t(n) : 0;
      counts_.sent += sent;
      counts_.sendErrors += count - sent;
    }
    Drain();
  }
  void Drain() override {
    batch_.Drain(socket_.fd(), [this](std::uint16_t port, unsigned length) { Take(callOfPort_[port] >= 0, length); });
  }
  std::vector<sockaddr_in> Addresses() const override { return {socket_.address()}; }
  int receiveBuffer() const { return receiveBuffer_; }

 private:
  Socket socket_;
  RtpPackets packets_;
  ReceiveBatch batch_;
  std::vector<mmsghdr> messages_;
  std::vector<iovec> iov_;
  std::vector<sockaddr_in> farAddresses_;  // each call's destination
  std::vector<int> callOfPort_ = std::vector<int>(65536, -1);
  int receiveBuffer_ = 0;
};

#if CORVANE_HAVE_LIBURING
// One socket per call, each tick's sends and receives handed to the kernel
// through an io_uring in as few submissions as its queue allows.
class UringEndpoint final : public Endpoint {
 public:
  static constexpr unsigned kQueue = 4096;

  explicit UringEndpoint(std::size_t calls)
      : sockets_(OpenSockets("the endpoint", calls)), packets_(calls), slots_(calls * kSlotBytes) {}
  ~UringEndpoint() override {
    if (ready_) io_uring_queue_exit(&ring_);
  }
  // 0, or the kernel's refusal of a ring (an errno value).
  int Open() {
    const int e = io_uring_queue_init(kQueue, &ring_, 0);
    ready_ = e == 0;
    return -e;
  }

  void ConnectTo(const std::vector<Socket>& farEnds) {
    for (std::size_t i = 0; i < sockets_.size(); ++i) sockets_[i].ConnectTo(farEnds[i].address());
  }
  void Tick() override {
    packets_.Advance();
    std::size_t queued = 0;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      io_uring_sqe* sqe = Next(queued, [this](const io_uring_cqe* c) { Sent(c); });
      io_uring_prep_send(sqe, sockets_[i].fd(), packets_.At(i), kPacketBytes, 0);
      io_uring_sqe_set_data64(sqe, i);
    }
    Complete(queued, [this](const io_uring_cqe* c) { Sent(c); });
    Drain();
  }
  void Drain() override {
    // A round asks every socket still holding packets for one; a socket
    // that gave one may hold another.
    pending_.resize(sockets_.size());
    for (std::size_t i = 0; i < sockets_.size(); ++i) pending_[i] = i;
    while (!pending_.empty()) {
      next_.clear();
      std::size_t queued = 0;
      const auto take = [this](const io_uring_cqe* c) { Received(c); };
      for (std::size_t i : pending_) {
        io_uring_sqe* sqe = Next(queued, take);
        io_uring_prep_recv(sqe, sockets_[i].fd(), &slots_[i * kSlotBytes], kSlotBytes, MSG_DONTWAIT);
        io_uring_sqe_set_data64(sqe, i);
      }
      Complete(queued, take);
      pending_.swap(next_);
    }
  }
  std::vector<sockaddr_in> Addresses() const override {
    std::vector<sockaddr_in> addresses;
    for (const Socket& s : sockets_) addresses.push_back(s.address());
    return addresses;
  }

 private:
  // A free submission entry; with the queue full, what is in it goes to the
  // kernel first and its completions to `reap`.
  template <class Reap>
  io_uring_sqe* Next(std::size_t& queued, Reap&& reap) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
    if (!sqe) {
      Complete(queued, reap);
      sqe = io_uring_get_sqe(&ring_);
      if (!sqe) Fail("the io_uring has no free entry after a submission");
    }
    ++queued;
    return sqe;
  }
  // Submits what is queued and waits for all of its completions.
  template <class Reap>
  void Complete(std::size_t& queued, Reap&& reap) {
    if (queued == 0) return;
    const int submitted = io_uring_submit_and_wait(&ring_, unsigned(queued));
    if (submitted < 0) {
      errno = -submitted;
      FailErrno("io_uring_submit_and_wait");
    }
    while (queued > 0) {
      io_uring_cqe* cqe = nullptr;
      if (const int e = io_uring_wait_cqe(&ring_, &cqe); e < 0) {
        errno = -e;
        FailErrno("io_uring_wait_cqe");
      }
      reap(cqe);
      io_uring_cqe_seen(&ring_, cqe);
      --queued;
    }
  }
  void Sent(const io_uring_cqe* c) {
    if (c->res == int(kPacketBytes))
      ++counts_.sent;
    else
      ++counts_.sendErrors;
  }
  void Received(const io_uring_cqe* c) {
    if (c->res == -EAGAIN || c->res == -EWOULDBLOCK) return;  // empty
    if (c->res < 0) return;  // as recvmmsg's errors end the per-call drain
    Take(true, unsigned(c->res));  // a connected socket's own far end
    next_.push_back(std::size_t(io_uring_cqe_get_data64(c)));
  }

  std::vector<Socket> sockets_;
  RtpPackets packets_;
  std::vector<std::uint8_t> slots_;  // one receive slot per call
  std::vector<std::size_t> pending_, next_;
  io_uring ring_{};
  bool ready_ = false;
};
#endif

// The far ends: a socket per call, each connected to its call's endpoint
// address (one address shared by all calls, or one each).
class FarEnds {
 public:
  explicit FarEnds(std::size_t calls)
      : sockets_(OpenSockets("the far ends", calls)), packets_(calls), batch_(kPerCallBatch) {}

  void ConnectTo(const std::vector<sockaddr_in>& endpoint) {
    for (std::size_t i = 0; i < sockets_.size(); ++i) sockets_[i].ConnectTo(endpoint[endpoint.size() == 1 ? 0 : i]);
  }
  void Tick() {
    packets_.Advance();
    SendOneEach(sockets_, packets_, counts_);
    Drain();
  }
  void Drain() {
    for (const Socket& s : sockets_)
      batch_.Drain(s.fd(), [this](std::uint16_t, unsigned length) {
        ++(length == kPacketBytes ? counts_.received : counts_.foreign);
      });
  }
  const std::vector<Socket>& sockets() const { return sockets_; }
  const Counts& counts() const { return counts_; }

 private:
  std::vector<Socket> sockets_;
  RtpPackets packets_;
  ReceiveBatch batch_;
  Counts counts_;
};

struct ThreadUsage {
  std::int64_t wallNs = 0;
  std::int64_t cpuNs = 0;
  std::int64_t userUs = 0;
  std::int64_t systemUs = 0;
  Counts counts;

  static ThreadUsage Take(const Counts& counts) {
    ThreadUsage u;
    u.wallNs = Now(CLOCK_MONOTONIC);
    u.cpuNs = Now(CLOCK_THREAD_CPUTIME_ID);
    rusage r{};
    getrusage(RUSAGE_THREAD, &r);
    u.userUs = std::int64_t(r.ru_utime.tv_sec) * 1'000'000 + r.ru_utime.tv_usec;
    u.systemUs = std::int64_t(r.ru_stime.tv_sec) * 1'000'000 + r.ru_stime.tv_usec;
    u.counts = counts;
    return u;
  }
};

struct Options {
  std::size_t calls = 200;
  int seconds = 6;
  bool perCall = true;
  bool shared = true;
  bool uring = false;
  int endpointCpu = -1;
  int farCpu = -1;
};

enum class Mode { kPerCall, kShared, kUring };

struct Result {
  const char* mode = "";
  std::size_t calls = 0;
  ThreadUsage start, end;  // the endpoint thread at both ends of the window
  int windowTicks = 0;
  int lateTicks = 0;  // ticks whose work ran past the next tick's start
  Counts endpoint, farEnds;  // the whole run, once both sides were drained
  int receiveBuffer = 0;     // the shared socket's, as the kernel set it
  int refused = 0;           // the kernel's errno refusing an io_uring

  double CpuUsPerCallSecond() const {
    const double callSeconds = double(calls) * double(end.wallNs - start.wallNs) / 1e9;
    return double(end.cpuNs - start.cpuNs) / 1e3 / callSeconds;
  }
};

Result Run(Mode mode, const Options& o) {
  Result r;
  r.mode = mode == Mode::kPerCall ? "per-call" : mode == Mode::kShared ? "shared" : "uring";
  r.calls = o.calls;
  FarEnds farEnds(o.calls);
  std::unique_ptr<Endpoint> endpoint;
  if (mode == Mode::kPerCall) {
    auto e = std::make_unique<PerCallEndpoint>(o.calls);
    e->ConnectTo(farEnds.sockets());
    endpoint = std::move(e);
  } else if (mode == Mode::kUring) {
#if CORVANE_HAVE_LIBURING
    auto e = std::make_unique<UringEndpoint>(o.calls);
    if ((r.refused = e->Open()) != 0) return r;
    e->ConnectTo(farEnds.sockets());
    endpoint = std::move(e);
#else
    r.refused = ENOSYS;
    return r;
#endif
  } else {
    auto e = std::make_unique<SharedEndpoint>(o.calls);
    e->ConnectTo(farEnds.sockets());
    r.receiveBuffer = e->receiveBuffer();
    endpoint = std::move(e);
  }
  farEnds.ConnectTo(endpoint->Addresses());

  const int ticks = o.seconds * kTicksPerSecond;
  const int warmUp = std::min(kTicksPerSecond, ticks / 5);  // the first second, or a fifth of a short run
  r.windowTicks = ticks - warmUp;
  const std::int64_t t0 = Now(CLOCK_MONOTONIC) + 100'000'000;  // both threads are up and pinned by then

  std::thread far([&] {
    Pin(o.farCpu);
    for (int k = 0; k < ticks; ++k) {
      SleepUntil(t0 + kFarEndPhaseNs + k * kTickNs);
      farEnds.Tick();
    }
  });
  std::thread near([&] {
    Pin(o.endpointCpu);
    std::uint32_t dither = 12345;
    for (int k = 0;; ++k) {
      const std::int64_t due = t0 + k * kTickNs;
      dither = dither * 1664525 + 1013904223;
      SleepUntil(due + std::int64_t(dither >> 8) % kDitherNs);
      if (k == warmUp) r.start = ThreadUsage::Take(endpoint->counts());
      if (k == ticks) break;
      endpoint->Tick();
      if (k >= warmUp && Now(CLOCK_MONOTONIC) > due + kTickNs) ++r.lateTicks;
    }
    r.end = ThreadUsage::Take(endpoint->counts());
  });
  far.join();
  near.join();

  // Loopback delivery is done by the time send returns, so once both threads
  // have stopped every packet not dropped is waiting in a socket.
  endpoint->Drain();
  farEnds.Drain();
  r.endpoint = endpoint->counts();
  r.farEnds = farEnds.counts();
  return r;
}

void Print(const Result& r) {
  if (r.refused) {
    const std::string why = r.refused == ENOSYS ? "built without liburing, or the kernel has no io_uring"
                                                : std::string("the kernel refuses an io_uring: ") +
                                                      std::strerror(r.refused);
    std::printf("udp floor: mode %s skipped: %s\n", r.mode, why.c_str());
    return;
  }
  const std::uint64_t expected = std::uint64_t(r.windowTicks) * r.calls;
  const std::uint64_t lostToEndpoint = r.farEnds.sent - std::min(r.farEnds.sent, r.endpoint.received);
  const std::uint64_t lostToFarEnds = r.endpoint.sent - std::min(r.endpoint.sent, r.farEnds.received);
  std::printf("udp floor: mode %s, %zu calls, window %.2f s: endpoint sent %llu, received %llu (%llu each way due), "
              "%d late ticks",
              r.mode, r.calls, double(r.end.wallNs - r.start.wallNs) / 1e9,
              (unsigned long long)(r.end.counts.sent - r.start.counts.sent),
              (unsigned long long)(r.end.counts.received - r.start.counts.received), (unsigned long long)expected,
              r.lateTicks);
  if (r.receiveBuffer > 0) std::printf(", receive buffer %d bytes", r.receiveBuffer);
  std::printf("\nudp floor: mode %s, whole run: lost on the way in %llu of %llu, lost on the way out %llu of %llu, "
              "send errors %llu, foreign %llu\n",
              r.mode, (unsigned long long)lostToEndpoint, (unsigned long long)r.farEnds.sent,
              (unsigned long long)lostToFarEnds, (unsigned long long)r.endpoint.sent,
              (unsigned long long)(r.endpoint.sendErrors + r.farEnds.sendErrors),
              (unsigned long long)(r.endpoint.foreign + r.farEnds.foreign));
  const double user = double(r.end.userUs - r.start.userUs);
  const double system = double(r.end.systemUs - r.start.systemUs);
  const double total = std::max(user + system, 1.0);
  std::printf("udp floor: mode %s, %zu calls, %.1f us CPU per call-second (kernel %.0f%%, user %.0f%%)\n", r.mode,
              r.calls, r.CpuUsPerCallSecond(), 100 * system / total, 100 * user / total);
}

// Lets the process hold every socket of the larger mode, as far as the hard
// limit allows.
void RaiseFileLimit(std::size_t needed) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) FailErrno("cannot read RLIMIT_NOFILE");
  if (limit.rlim_cur >= needed) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
    Fail("needs " + std::to_string(needed) + " file descriptors, the hard limit is " + std::to_string(limit.rlim_max));
  limit.rlim_cur = needed;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) FailErrno("cannot raise RLIMIT_NOFILE to " + std::to_string(needed));
}

// The first core this process may run on other than `taken`.
int OtherCore(int taken) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) FailErrno("cannot read the allowed cores");
  if (!CPU_ISSET(taken, &allowed)) Fail("core " + std::to_string(taken) + " is not one this process may use");
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (cpu != taken && CPU_ISSET(cpu, &allowed)) return cpu;
  Fail("--cpu needs a second core for the far ends");
}

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "bench_udp_floor: %s\n"
               "usage: bench_udp_floor [--calls 1..5000] [--seconds 1..60]\n"
               "                       [--mode per-call|shared|uring|both|all] [--cpu K]\n",
               why);
  std::exit(2);
}

long Number(const char* text, long low, long high, const char* option) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
    Usage((std::string(option) + " takes " + std::to_string(low) + " to " + std::to_string(high)).c_str());
  return value;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") Usage("CPU per call-second the kernel charges an RTP endpoint");
    if (i + 1 >= argc) Usage((option + " needs a value").c_str());
    const char* value = argv[++i];
    if (option == "--calls") {
      o.calls = std::size_t(Number(value, 1, 5000, "--calls"));
    } else if (option == "--seconds") {
      o.seconds = int(Number(value, 1, 60, "--seconds"));
    } else if (option == "--cpu") {
      o.endpointCpu = int(Number(value, 0, CPU_SETSIZE - 1, "--cpu"));
    } else if (option == "--mode") {
      const std::string mode = value;
      if (mode != "per-call" && mode != "shared" && mode != "uring" && mode != "both" && mode != "all")
        Usage("--mode takes per-call, shared, uring, both or all");
      o.perCall = mode == "per-call" || mode == "both" || mode == "all";
      o.shared = mode == "shared" || mode == "both" || mode == "all";
      o.uring = mode == "uring" || mode == "all";
    } else {
      Usage(("unknown option " + option).c_str());
    }
  }
  if (o.endpointCpu >= 0) o.farCpu = OtherCore(o.endpointCpu);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  RaiseFileLimit((o.perCall || o.uring ? 2 * o.calls : o.calls + 1) + 32);
  std::printf("udp floor: %ld cores online, %zu calls, %d s with the first %s skipped, endpoint %s\n",
              sysconf(_SC_NPROCESSORS_ONLN), o.calls, o.seconds, o.seconds >= 5 ? "second" : "fifth",
              o.endpointCpu < 0 ? "unpinned"
                                : ("on core " + std::to_string(o.endpointCpu) + ", far ends on core " +
                                   std::to_string(o.farCpu))
                                      .c_str());
  std::fflush(stdout);
  double perCall = 0, shared = 0, uring = 0;
  if (o.perCall) {
    const Result r = Run(Mode::kPerCall, o);
    Print(r);
    perCall = r.CpuUsPerCallSecond();
  }
  std::fflush(stdout);
  if (o.shared) {
    const Result r = Run(Mode::kShared, o);
    Print(r);
    shared = r.CpuUsPerCallSecond();
  }
  std::fflush(stdout);
  if (o.uring) {
    const Result r = Run(Mode::kUring, o);
    Print(r);
    if (!r.refused) uring = r.CpuUsPerCallSecond();
  }
  if (o.perCall && o.shared)
    std::printf("udp floor: per-call / shared = %.2f (%zu calls, same run)\n", perCall / shared, o.calls);
  if (o.perCall && uring > 0)
    std::printf("udp floor: per-call / uring = %.2f (%zu calls, same run)\n", perCall / uring, o.calls);
  return 0;
}
