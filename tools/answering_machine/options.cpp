/*
 * Declares the command line with CLI11, parses it into an Options and derives the recording format
 * from it. ParseOptions registers the options first, with the store, mail and service groups added
 * by their own functions, then parses once and lets FinishServiceOptions have the last word.
 * ParseFormat serves twice: as the check during parsing and later as the reader in RecordFormatOf.
 * The defaults shown in the help are taken from the Options passed in, so it must hold them before
 * the call.
 */
#include "tools/answering_machine/options.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <sstream>

#include "tools/wav_file.h"

namespace corvane::tools::am {

namespace {

struct FormatParts {
  int rate = 0, bits = 0, channels = 0;
};

// Gives the three numbers of RATE:BITS:CHANNELS, or nothing when the text is malformed or a number
// is out of range. "line" is not a format here and also gives nothing.
std::optional<FormatParts> ParseFormat(const std::string& text) {
  FormatParts p;
  char tail = 0;
  // The extra %c catches text after the third number: "8000:16:1" converts three items and passes,
  // "8000:16:1x" converts four and "8000:16" two, and both are refused.
  if (std::sscanf(text.c_str(), "%d:%d:%d%c", &p.rate, &p.bits, &p.channels, &tail) != 3) return std::nullopt;
  if (p.rate < 8000 || p.rate > 192000 || (p.bits != 8 && p.bits != 16) || p.channels < 1 || p.channels > 2)
    return std::nullopt;
  return p;
}

// Follows CLI11's convention for validators: an empty string means the value is good, other text
// is the error shown to the user.
std::string CheckFormat(const std::string& text) {
  if (text == "line" || ParseFormat(text)) return {};
  return "takes \"line\" or RATE:BITS:CHANNELS with a rate of 8000 to 192000, 8 or 16 bits, 1 or 2 channels";
}

// The help in plain words: each option with the name of its value, what
// it does and its default, wrapped to the terminal's usual 80 columns; the
// option library's own type names and cross-references stay out.
class HelpFormatter final : public CLI::Formatter {
 public:
  HelpFormatter() { column_width(kColumn); }
  // Replaces CLI11's own version, which would add type names, defaults and the needs and excludes
  // lists. A flag has no value name, so nothing follows its name.
  std::string make_option_opts(const CLI::Option* opt) const override {
    return opt->get_option_text().empty() ? std::string() : " " + opt->get_option_text();
  }
  // The text column is what the name column leaves: 80 - 30 = 50 characters.
  std::string make_option_desc(const CLI::Option* opt) const override {
    return Wrap(opt->get_description(), kWidth - kColumn);
  }
  std::string make_description(const CLI::App* app) const override { return Wrap(app->get_description(), kWidth) + "\n"; }

 private:
  static constexpr std::size_t kWidth = 80;
  static constexpr std::size_t kColumn = 30;
  // Fills each line with as many words as fit and puts no newline after the last. At width 10,
  // "one two three" gives "one two" and then "three", since 7 + 1 + 5 is over 10. Runs of blanks
  // and newlines in the text become single spaces.
  static std::string Wrap(const std::string& text, std::size_t width) {
    std::string out, line, word;
    std::istringstream words(text);
    while (words >> word) {
      // The 1 is the space before the word. A word longer than the width is not split: it gets a
      // line of its own that runs over, and the check for an empty line keeps a blank one from
      // going out before it.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        out += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
  }
};

std::string Default(const std::string& value) { return " (default " + value + ")"; }
// Whole numbers come through here too. %g drops trailing zeros, so 60.0 shows as 60 and 0.5 as
// 0.5, but it keeps six significant digits: 1234567 would show as 1.23457e+06.
std::string Default(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return Default(std::string(text));
}

}  // namespace

// Returns the exit code of CLI11 when parsing stops early, else what FinishServiceOptions returns.
// Options that others refer to are kept in pointers (virt, list, play, save, remove, listen, reg,
// web), so each must be declared before the first option that names it in needs or excludes.
int ParseOptions(int argc, char** argv, Options& o) {
  CLI::App app{
      "Corvane answering machine. Answers the line after a few rings, plays a spoken greeting and a beep, "
      "records the caller's message into the mailbox with a live level meter, and ends the message when the "
      "caller hangs up, presses #, stays quiet or runs out of time. On the embedded platform a scripted series "
      "of callers rings the simulated line, and at the end the program checks that every message holds what "
      "its caller said.",
      "answering_machine"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "print this help and end");
  const char* calls = "Calls and messages";
  const char* box = "The mailbox";
  const char* sip = "A real SIP line";
  app.add_option("--rings", o.rings, "rings before the machine answers, 0 (at once) to 9" + Default(o.rings))
      ->check(CLI::Range(0, 9))
      ->option_text("N")
      ->group(calls);
  // The default is told in words because it depends on whether the line is simulated or real, so
  // the stored value would not explain it.
  app.add_option("--calls", o.calls,
                 "end after this many calls (default: the script's three callers; on a SIP line, none: the "
                 "program answers until it is interrupted)")
      ->check(CLI::Range(1, 10000))
      ->option_text("N")
      ->group(calls);
  // The bounds are written as doubles so that the range check reads the text as one: 2.5 passes,
  // while whole-number bounds would refuse it.
  app.add_option("--max-seconds", o.maxSeconds, "longest message, in seconds" + Default(o.maxSeconds))
      ->check(CLI::Range(1.0, 3600.0))
      ->option_text("S")
      ->group(calls);
  app.add_option("--silence-seconds", o.silenceSeconds,
                 "end a message after this long of quiet (blocks whose RMS level is below -45 dBFS); the meter "
                 "counts down to it" + Default(o.silenceSeconds))
      ->check(CLI::Range(0.5, 600.0))
      ->option_text("S")
      ->group(calls);
  // The check lets both "line" and a numeric format through and the text is stored as given;
  // RecordFormatOf tells the two apart afterwards.
  app.add_option("--format", o.format,
                 "recording format: \"line\" (the line's own: 8000:16:1, 16000:16:1 on a G.722 call) or "
                 "RATE:BITS:CHANNELS such as 44100:16:2, "
                 "converted on the way" + Default(o.format))
      ->check(CLI::Validator(CheckFormat, "FORMAT"))
      ->option_text("FORMAT")
      ->group(calls);
  app.add_option("--greeting", o.greeting, "play this WAV file as the greeting instead of the spoken one")
      ->check(CLI::ExistingFile)
      ->option_text("FILE")
      ->group(calls);
  auto* virt = app.add_flag("--virtual", o.virtualTime, "run the script on the virtual clock (no waiting; for tests)")
                   ->group(calls);
  app.add_option("--mailbox", o.mailbox, "the mailbox folder" + Default(o.mailbox))->option_text("DIR")->group(box);
  auto* list = app.add_flag("--list", o.list, "print the mailbox as a table and end")->group(box);
  // Messages are numbered from 1, so zero is refused along with negative numbers. An exclusion in
  // CLI11 works both ways, whichever option declares it.
  auto* play = app.add_option("--play", o.play,
                              "play message N of the mailbox (see --list) on the default output device, and end")
                   ->check(CLI::PositiveNumber)
                   ->excludes(list)
                   ->option_text("N")
                   ->group(box);
  auto* save = app.add_option("--save", o.save, "mark message N of the mailbox (see --list) saved, and end")
                   ->check(CLI::PositiveNumber)
                   ->excludes(list)
                   ->excludes(play)
                   ->option_text("N")
                   ->group(box);
  // Naming the three earlier commands here completes the set: no two of --list, --play, --save and
  // --delete can be given together. A new command of this kind has to exclude all four.
  auto* remove = app.add_option("--delete", o.remove, "delete message N of the mailbox (see --list): its file and its line, and end")
      ->check(CLI::PositiveNumber)
      ->excludes(list)
      ->excludes(play)
      ->excludes(save)
      ->option_text("N")
      ->group(box);
  AddStoreOptions(app, o.store);
  // Most options of this group need this one, so giving them for the simulated line is an error
  // rather than silently without effect. The virtual clock is excluded because real callers do not
  // follow it.
  auto* listen = app.add_option("--sip-listen", o.sipListen,
                                "answer real calls on a SIP line listening on ADDR:PORT over UDP (port 0: any free "
                                "port) instead of the simulated line; --calls ends the program after that many")
                     ->excludes(virt)
                     ->excludes(list)
                     ->option_text("ADDR:PORT")
                     ->group(sip);
  auto* reg = app.add_option("--sip-register", o.sipRegister,
                             "register the line with this registrar; the password is read from "
                             "--sip-password-file or the CORVANE_SIP_PASSWORD environment variable")
                  ->needs(listen)
                  ->option_text("sip:HOST[:PORT]")
                  ->group(sip);
  // Both names belong to one option and fill the same field. Giving both on one command line
  // counts as giving the option twice, which CLI11 refuses for a single value by default.
  app.add_option("--max-calls,--sip-lines", o.maxCalls,
                 "answer up to this many calls at once, all on the one SIP port of --sip-listen, each with its own "
                 "greeting, recording and message; one more gets 486 Busy Here (default: as many as the "
                 "descriptor limit, raised to its hard limit, allows, up to 600)")
      ->check(CLI::Range(1, 65535))
      ->needs(listen)
      ->option_text("N")
      ->group(sip);
  app.add_option("--max-call-rate", o.maxCallRate,
                 "take up to this many new calls a second; more get 503 Service Unavailable with Retry-After" +
                     Default(o.maxCallRate))
      ->check(CLI::Range(1, 100000))
      ->needs(listen)
      ->option_text("N")
      ->group(sip);
  app.add_option("--sip-user", o.sipUser, "the line's user name (Contact, registration)" + Default(o.sipUser))
      ->needs(listen)
      ->option_text("NAME")
      ->group(sip);
  app.add_option("--sip-display-name", o.sipDisplayName, "the name the line shows" + Default("\"" + o.sipDisplayName + "\""))
      ->needs(listen)
      ->option_text("NAME")
      ->group(sip);
  // Needs --sip-register, which in turn needs --sip-listen, so the password file is accepted only
  // with both. Parsing checks that the file exists and stores its path; the file is not read here.
  app.add_option("--sip-password-file", o.sipPasswordFile, "file whose first line is the registration password")
      ->check(CLI::ExistingFile)
      ->needs(reg)
      ->option_text("FILE")
      ->group(sip);
  // The comparison is case-sensitive: "tls" is accepted and "TLS" is refused, so code that reads
  // the field can compare with the lower-case names.
  app.add_option("--sip-transport", o.sipTransport, "what the line takes SIP over: udp, tcp or tls" + Default(o.sipTransport))
      ->check(CLI::IsMember({"udp", "tcp", "tls"}))
      ->needs(listen)
      ->option_text("udp|tcp|tls")
      ->group(sip);
  app.add_option("--sip-tls-cert", o.sipTlsCert, "the line's TLS certificate (PEM, its chain after it)")
      ->check(CLI::ExistingFile)
      ->needs(listen)
      ->option_text("FILE")
      ->group(sip);
  app.add_option("--sip-tls-key", o.sipTlsKey, "the private key of --sip-tls-cert (PEM)")
      ->check(CLI::ExistingFile)
      ->needs(listen)
      ->option_text("FILE")
      ->group(sip);
  app.add_option("--sip-tls-ca", o.sipTlsCa,
                 "a CA certificate (PEM): TLS peers must present a certificate it signed, or are refused")
      ->check(CLI::ExistingFile)
      ->needs(listen)
      ->option_text("FILE")
      ->group(sip);
  // As with the transport, the value must be one of the listed words exactly as written.
  app.add_option("--sip-srtp", o.sipSrtp,
                 "SRTP with SDES keys: off, offer (when the caller offers it) or required (plain RTP is refused)" +
                     Default(o.sipSrtp))
      ->check(CLI::IsMember({"off", "offer", "required"}))
      ->needs(listen)
      ->option_text("off|offer|required")
      ->group(sip);
  app.add_option("--sip-codecs", o.sipCodecs,
                 "the codecs calls may use, in order of preference: pcmu, pcma and g722 (wideband, recorded at "
                 "16 kHz), comma-separated, each once; a caller is answered with the first of these it offers" +
                     Default(o.sipCodecs))
      ->needs(listen)
      ->option_text("LIST")
      ->group(sip);
  // Two checks must both hold: the range sets the upper end at 86400, one day, and the second one
  // closes the gap between 0 and 90.
  app.add_option("--sip-session-expires", o.sipSessionExpires,
                 "the session timer (RFC 4028) asked of callers that name none, in seconds (90 or more; 0: none); "
                 "a call whose refresh does not come is hung up")
      ->check(CLI::Range(0u, 86400u) & CLI::Validator(
                                          [](std::string& v) {
                                            // Zero is compared as text and passes as "no timer".
                                            // Otherwise 90 is the first value accepted: "89" gives
                                            // "below 90", "90" gives the empty string that means
                                            // success.
                                            return v == "0" || std::stoul(v) >= 90 ? std::string()
                                                                                   : std::string("below 90");
                                          },
                                          "0 or 90+"))
      ->needs(listen)
      ->option_text("S")
      ->group(sip);
  app.add_option("--rtp-ports", o.rtpPorts, "the UDP ports calls' RTP takes, LOW-HIGH (even ones; default 10000-59998)")
      ->needs(listen)
      ->option_text("LOW-HIGH")
      ->group(sip);
  app.add_option("--sip-bind", o.sipBind,
                 "bind the line's sockets to this address (0.0.0.0 or :: for all interfaces) in place of --sip-listen's; "
                 "peers are still given --sip-listen's, or --sip-advertise's")
      ->needs(listen)
      ->option_text("ADDR")
      ->group(sip);
  app.add_option("--sip-advertise", o.sipAdvertise, "the address peers are given in Contact and SDP")
      ->needs(listen)
      ->option_text("ADDR")
      ->group(sip);
  // A flag takes no value, so it has no option_text and the help shows the bare name.
  app.add_flag("--early-media", o.earlyMedia,
               "play the greeting before answering (183 Session Progress with SDP), and answer only to record "
               "after it: a caller who hangs up during the greeting is not charged for the call")
      ->needs(listen)
      ->group(sip);
  app.add_option("--mwi-notify", o.mwiNotify,
                 "send the mailbox's message summary (RFC 3842) to this phone on every change, for one that does "
                 "not subscribe (phones that subscribe to message-summary are told in any case)")
      ->needs(listen)
      ->option_text("SIP-URI")
      ->group(sip);
  AddMailOptions(app, o.mail);
  // Excludes the virtual clock and the four commands that do one thing to the mailbox and end,
  // since the page is served for as long as the machine runs.
  auto* web = app.add_option("--web", o.web,
                              "serve the mailbox page on ADDR:PORT, [V6ADDR]:PORT or PORT (on 127.0.0.1; 0: any free "
                              "port) while the machine runs; on the simulated line the page stays up after the calls "
                              "until the program is interrupted (Ctrl-C, SIGTERM)")
                  ->excludes(virt)
                  ->excludes(list)
                  ->excludes(play)
                  ->excludes(save)
                  ->excludes(remove)
                  ->option_text("ADDR:PORT")
                  ->group("The mailbox page");
  // MetricsService asks for the same password when it listens beyond loopback. As this option
  // needs --web, a run with --metrics alone has to get it from the environment variable.
  app.add_option("--web-password-file", o.webPasswordFile,
                 "file whose first line is the page's password, which clients other than this machine need (else "
                 "the CORVANE_WEB_PASSWORD environment variable; needed to listen beyond loopback)")
      ->check(CLI::ExistingFile)
      ->needs(web)
      ->option_text("FILE")
      ->group("The mailbox page");
  // The owner's options do not need --sip-listen, so the menu can be set up on the simulated line
  // as well.
  app.add_option("--owner-number", o.ownerNumber,
                 "calls from this number go straight to the owner's menu (digits compared); any caller may also "
                 "press * during the greeting. The menu asks for the PIN (digits, then #), then: 1 listen (at a "
                 "message: 1 back 5 s, "
                 "2 from the start, 3 forward 5 s, 4 previous, 5 when and from whom, 6 next, 7 delete, 8 the "
                 "caller's number, 9 save, 0 help, * main menu), 3 greeting (1 record, # ends it, then 1 keep, 2 "
                 "again, 3 discard; 2 hear it; 3 back to the standard one), * leave")
      ->option_text("NUMBER")
      ->group("The owner's menu");
  app.add_option("--owner-pin-file", o.ownerPinFile,
                 "file whose first line is the owner's PIN (digits); else the CORVANE_OWNER_PIN environment "
                 "variable; with neither there is no owner access")
      ->check(CLI::ExistingFile)
      ->option_text("FILE")
      ->group("The owner's menu");
  app.add_option("--prompt-cache", o.promptCache,
                 "folder of the spoken prompts, made once by espeak-ng and reused (default "
                 "$XDG_CACHE_HOME/corvane/prompts or ~/.cache/corvane/prompts)")
      ->option_text("DIR")
      ->group("The owner's menu");
  // The last group has to be registered before the parse below, or its options would be refused as
  // unknown.
  AddServiceOptions(app, o.service);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for --help as well as for errors. exit prints the help or the message and
    // returns the code to end with, 0 for help and nonzero for an error, and FinishServiceOptions
    // is not reached.
    return app.exit(e);
  }
  // Runs after a successful parse, when the fields bound to the options hold their values.
  return FinishServiceOptions(app, o.service);
}

// Nothing means that the recording keeps the line's own format, which is how "line" comes out of
// ParseFormat. "44100:16:2" gives 44100 Hz, 16 bits and 2 channels.
std::optional<platform::WAVEFORMATEX> RecordFormatOf(const Options& o) {
  const std::optional<FormatParts> p = ParseFormat(o.format);
  if (!p) return std::nullopt;
  // The casts lose nothing: ParseFormat has limited the rate to 192000, the bits to 8 or 16 and
  // the channels to 1 or 2. Wider limits there would have to be checked against these types.
  return PcmFormat(static_cast<std::uint32_t>(p->rate), static_cast<std::uint16_t>(p->bits),
                   static_cast<std::uint16_t>(p->channels));
}

}  // namespace corvane::tools::am
