// The answering machine's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "corvane/platform/mmsystem.h"
#include "tools/answering_machine/mail_options.h"
#include "tools/answering_machine/service_options.h"
#include "tools/answering_machine/store_options.h"

namespace corvane::tools::am {

struct Options {
  int rings = 2;
  int calls = 0;  // 0: as many as the script has callers
  double maxSeconds = 60;
  double silenceSeconds = 4;
  std::string format = "line";  // or RATE:BITS:CHANNELS
  std::string greeting;         // empty: spoken at start-up
  std::string mailbox = "./mailbox";
  StoreOptions store;  // where the messages are kept: the folder or PostgreSQL
  bool list = false;
  int play = 0;  // message number, from 1
  int save = 0;  // message number to mark saved, from 1
  int remove = 0;  // message number to delete, from 1
  bool virtualTime = false;
  // The SIP line (empty sipListen: the embedded line and its script).
  std::string sipListen;       // ADDR:PORT, [V6ADDR]:PORT
  int maxCalls = 0;            // at once, on the one port; 0: sized from the descriptor limit
  int maxCallRate = 30;        // new calls a second; more get 503
  std::string sipRegister;     // sip:host[:port], optional
  std::string sipUser = "corvane";
  std::string sipDisplayName = "Corvane answering machine";
  std::string sipPasswordFile;  // else CORVANE_SIP_PASSWORD, when registering
  MailOptions mail;             // new-message mail, off without --mail-to
  // The mailbox page (web_service.h); empty: none.
  std::string web;              // ADDR:PORT, [V6ADDR]:PORT or PORT
  std::string webPasswordFile;  // else CORVANE_WEB_PASSWORD
  // The owner's menu by phone.
  std::string ownerNumber;
  std::string ownerPinFile;  // else CORVANE_OWNER_PIN; neither: no owner access
  std::string promptCache;   // empty: DefaultPromptCacheDir()
  // Where the line is set up to be reached, and how.
  std::string sipTransport = "udp";  // udp, tcp, tls
  std::string sipTlsCert, sipTlsKey, sipTlsCa;  // PEM files
  std::string sipSrtp = "offer";     // off, offer, required
  std::string sipCodecs = "pcmu,pcma,g722";  // our order of preference
  std::string rtpPorts;              // LOW-HIGH; empty: the line's own range
  std::uint32_t sipSessionExpires = 0;  // session timer asked of callers, s; 0: none
  std::string sipBind;               // bound in place of --sip-listen's address
  std::string sipAdvertise;          // told to peers in place of it
  bool earlyMedia = false;           // the greeting before the answer (183 with SDP)
  ServiceOptions service;       // drain, health and metrics, configuration file
  std::string mwiNotify;             // sip: URI sent the message summary unsolicited
};

// Fills `o` from the command line. Returns -1 to go on, or the exit code
// when the program ends here (--help, or bad options).
int ParseOptions(int argc, char** argv, Options& o);

// The recording format --format names; nullopt for "line" (the line's own).
// Throws nothing: the text was checked by ParseOptions.
std::optional<platform::WAVEFORMATEX> RecordFormatOf(const Options& o);

}  // namespace corvane::tools::am
