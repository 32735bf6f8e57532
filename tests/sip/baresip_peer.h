// baresip as the far end of a SIP line test, on 127.0.0.1 only: it answers
// calls at once, sends a sine tone as its voice, writes what it hears to a
// WAV file, and quits after a set time. With `dial` set it calls that URI
// as soon as it is up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

class BaresipPeer {
 public:
  struct Options {
    int toneHz = 1000;
    int quitAfterSeconds = 3;
    std::string dial;  // a SIP URI, or empty
    // Sends back what it hears (an audio bridge) instead of the tone.
    bool echo = false;
    std::string user = "baresip";  // the account calls are made to
    int maxCalls = 4;
    // TLS: its certificate and key in one PEM file, presented to the line.
    std::string certificate;
    // Media encryption of its account ("srtp-mand": SDES-keyed SRTP or no
    // call), or empty for plain RTP.
    std::string mediaenc;
    // Prints the RTCP figures of each call as it ends (its rtcpsummary).
    bool rtcpSummary = false;
    // The codecs of its account, in its order (baresip's names).
    std::string audioCodecs = "PCMA,PCMU";
  };
  explicit BaresipPeer(const Options& options);
  ~BaresipPeer();
  BaresipPeer(const BaresipPeer&) = delete;
  BaresipPeer& operator=(const BaresipPeer&) = delete;

  bool Started() const { return pid_ > 0; }
  bool Running();
  int ExitStatus() const { return status_; }
  std::uint16_t port() const { return port_; }
  std::string Output() const;
  // All it printed, for lines its end does not hold.
  std::string WholeOutput() const;
  // The CPU time it used, once it has ended.
  double CpuSeconds() const { return cpu_; }
  // What baresip heard in its call, as 16-bit samples (empty when it wrote
  // no file).
  std::vector<std::int16_t> Heard() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  double cpu_ = 0;
  std::uint16_t port_ = 0;
  std::string dir_;
};

}  // namespace corvane::testing
