#include "tools/answering_machine/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace {

struct FormatParts {
  int rate = 0, bits = 0, channels = 0;
};

std::optional<FormatParts> ParseFormat(const std::string& text) {
  FormatParts p;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d%c", &p.rate, &p.bits, &p.channels, &tail) != 3) return std::nullopt;
  if (p.rate < 8000 || p.rate > 192000 || (p.bits != 8 && p.bits != 16) || p.channels < 1 || p.channels > 2)
    return std::nullopt;
  return p;
}

std::string CheckFormat(const std::string& text) {
  if (text == "line" || ParseFormat(text)) return {};
  return "takes \"line\" or RATE:BITS:CHANNELS with a rate of 8000 to 192000, 8 or 16 bits, 1 or 2 channels";
}

}  // namespace

int ParseOptions(int argc, char** argv, Options& o) {
  CLI::App app{
      "Corvane answering machine. Answers the line after a few rings, plays a spoken greeting and a beep, "
      "records the caller's message into the mailbox with a live level meter, and ends the message when the "
      "caller hangs up, presses #, stays quiet or runs out of time. On the embedded platform a scripted series "
      "of callers rings the simulated line, and at the end the program checks that every message holds what "
      "its caller said.",
      "answering_machine"};
  app.add_option("--rings", o.rings, "rings before the machine answers (0: at once)")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  app.add_option("--calls", o.calls, "end after this many calls (default: the script's three callers; on a SIP line, none: the "
                 "program answers until it is interrupted)")
      ->check(CLI::Range(1, 10000));
  app.add_option("--max-seconds", o.maxSeconds, "longest message, in seconds")
      ->check(CLI::Range(1.0, 3600.0))
      ->capture_default_str();
  app.add_option("--silence-seconds", o.silenceSeconds,
                 "end a message after this long of quiet (a block whose RMS level is below -45 dBFS)")
      ->check(CLI::Range(0.5, 600.0))
      ->capture_default_str();
  app.add_option("--format", o.format,
                 "recording format: \"line\" (the line's own, 8000:16:1) or RATE:BITS:CHANNELS, converted on the "
                 "way")
      ->check(CLI::Validator(CheckFormat, "FORMAT"))
      ->capture_default_str();
  app.add_option("--greeting", o.greeting, "play this WAV file as the greeting instead of the spoken one")
      ->check(CLI::ExistingFile);
  app.add_option("--mailbox", o.mailbox, "the mailbox folder")->capture_default_str();
  auto* list = app.add_flag("--list", o.list, "print the mailbox as a table and end");
  auto* play = app.add_option("--play", o.play, "play message N of the mailbox (see --list) on the default output device")
                   ->check(CLI::PositiveNumber)
                   ->excludes(list);
  auto* save = app.add_option("--save", o.save, "mark message N of the mailbox (see --list) saved and end")
                   ->check(CLI::PositiveNumber)
                   ->excludes(list)
                   ->excludes(play);
  app.add_option("--delete", o.remove, "delete message N of the mailbox (see --list): its file and its place in the list")
      ->check(CLI::PositiveNumber)
      ->excludes(list)
      ->excludes(play)
      ->excludes(save);
  auto* virt = app.add_flag("--virtual", o.virtualTime, "run the script on the virtual clock (no waiting; for tests)");
  auto* listen = app.add_option("--sip-listen", o.sipListen,
                                "answer real calls on a SIP line listening on ADDR:PORT over UDP (port 0: any free "
                                "port) instead of the simulated line; --calls ends the program after that many")
                     ->excludes(virt)
                     ->excludes(list);
  auto* reg = app.add_option("--sip-register", o.sipRegister,
                             "register the line with this registrar (sip:host[:port]); the password is read from "
                             "--sip-password-file or the CORVANE_SIP_PASSWORD environment variable")
                  ->needs(listen);
  app.add_option("--sip-lines", o.sipLines,
                 "answer this many calls at once, on as many SIP lines listening on PORT, PORT+1... (port 0: each "
                 "on any free port); each line takes one call at a time")
      ->check(CLI::Range(1, 64))
      ->needs(listen)
      ->excludes(reg)
      ->capture_default_str();
  app.add_option("--sip-user", o.sipUser, "the line's user name (Contact, registration)")
      ->needs(listen)
      ->capture_default_str();
  app.add_option("--sip-display-name", o.sipDisplayName, "the name the line shows")->needs(listen)->capture_default_str();
  app.add_option("--sip-password-file", o.sipPasswordFile, "file whose first line is the registration password")
      ->check(CLI::ExistingFile)
      ->needs(reg);
  app.add_option("--sip-transport", o.sipTransport, "what the line takes SIP over: udp, tcp or tls")
      ->check(CLI::IsMember({"udp", "tcp", "tls"}))
      ->needs(listen)
      ->capture_default_str();
  app.add_option("--sip-tls-cert", o.sipTlsCert, "the line's TLS certificate (PEM, its chain after it)")
      ->check(CLI::ExistingFile)
      ->needs(listen);
  app.add_option("--sip-tls-key", o.sipTlsKey, "the private key of --sip-tls-cert (PEM)")
      ->check(CLI::ExistingFile)
      ->needs(listen);
  app.add_option("--sip-tls-ca", o.sipTlsCa,
                 "a CA certificate (PEM): TLS peers must present a certificate it signed, or are refused")
      ->check(CLI::ExistingFile)
      ->needs(listen);
  app.add_option("--sip-srtp", o.sipSrtp,
                 "SRTP with SDES keys: off, offer (when the caller offers it) or required (plain RTP is refused)")
      ->check(CLI::IsMember({"off", "offer", "required"}))
      ->needs(listen)
      ->capture_default_str();
  app.add_option("--rtp-ports", o.rtpPorts, "the UDP ports calls' RTP takes, LOW-HIGH (even ones; default 10000-59998)")
      ->needs(listen);
  app.add_option("--sip-bind", o.sipBind,
                 "bind the line's sockets to this address (0.0.0.0 or :: for all interfaces) in place of --sip-listen's; "
                 "peers are still given --sip-listen's, or --sip-advertise's")
      ->needs(listen);
  app.add_option("--sip-advertise", o.sipAdvertise, "the address peers are given in Contact and SDP")->needs(listen);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return -1;
}

std::optional<platform::WAVEFORMATEX> RecordFormatOf(const Options& o) {
  const std::optional<FormatParts> p = ParseFormat(o.format);
  if (!p) return std::nullopt;
  return PcmFormat(static_cast<std::uint32_t>(p->rate), static_cast<std::uint16_t>(p->bits),
                   static_cast<std::uint16_t>(p->channels));
}

}  // namespace corvane::tools::am
