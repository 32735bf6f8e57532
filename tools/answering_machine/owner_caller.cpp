/*
 * Plays a mailbox owner's call on far end 0 and checks what that end heard. StartAfter polls until
 * the scripted callers are done, Offer works out the expected counts and places the call, and
 * Follow reschedules itself until the call ends or takes too long. On connection Follow schedules
 * the whole key sequence at fixed offsets, so these have to fit the menu's prompts. Check then
 * compares the received audio with expected_ from countsFrom_ on. The scheduled callbacks hold
 * `this`, so the object must outlive them.
 */
#include "tools/answering_machine/owner_caller.h"

#include <cstdio>
#include <random>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "tools/answering_machine/heard_check.h"
#include "tools/answering_machine/log.h"
#include "tools/answering_machine/owner_menu.h"
#include "tools/answering_machine/run_check.h"

namespace corvane::tools::am {

namespace pf = corvane::platform;
namespace sim = corvane::platform::sim;
using namespace std::chrono_literals;

namespace {

constexpr pf::Duration kStep = 20ms;
constexpr pf::Duration kStarAfter = 1s;      // into the greeting
constexpr pf::Duration kPinAfter = 2500ms;   // after connecting
constexpr pf::Duration kKeyGap = 150ms;
constexpr pf::Duration kListen = 7s;         // its envelope and a little of it
constexpr pf::Duration kGiveUp = 120s;
constexpr int kMaxRings = 10;

// Joins byte pairs, low byte first, into 16-bit samples: 0x34 0x12 gives 0x1234. An odd last byte
// is dropped.
Samples Heard() {
  const std::vector<std::uint8_t> bytes = sim::FarEndReceivedAudio(0);
  Samples s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

std::string Text(const Words& words) {
  std::string t;
  for (const std::string& w : words) t += (t.empty() ? "" : " ") + w;
  return t;
}

}  // namespace

std::string RunPin() {
  std::random_device random;
  std::string pin;
  for (int i = 0; i < 6; ++i) pin += static_cast<char>('0' + random() % 10);
  return pin;
}

OwnerCallerScript::OwnerCallerScript(std::string pin, PromptCache& prompts, const MessageStore& store)
    : pin_(std::move(pin)), prompts_(prompts), store_(store) {}

OwnerCallerScript::~OwnerCallerScript() {
  for (char& c : pin_) reinterpret_cast<volatile char&>(c) = 0;
}

// `callers` is held by reference through each 100 ms retry, so it must live until it has finished.
void OwnerCallerScript::StartAfter(const FarEndScript& callers) {
  pf::ScheduleAfter(100ms, [this, &callers] {
    if (callers.Finished()) Offer();
    else StartAfter(callers);
  });
}

void OwnerCallerScript::Offer() {
  // What the owner should hear, from the mailbox as it is now.
  std::string why;
  // Counts as OwnerMenu::CheckPin does: other states are left out, and a list that fails counts as
  // empty.
  long fresh = 0, saved = 0;
  for (const MessageEntry& e : store_.List(&why).value_or(std::vector<MessageEntry>{})) {
    fresh += e.state == "new";
    saved += e.state == "saved";
  }
  expected_ = OwnerMenu::CountsAnnouncement(fresh, saved);
  Log("far end: the owner calls, to hear: " + Text(expected_));
  offeredAt_ = pf::Clock::Now();
  call_ = far_.OfferCall(offeredAt_, {pf::LINECALLPARTYID_ADDRESS | pf::LINECALLPARTYID_NAME, "5550100", "The owner"});
  pf::ScheduleAfter(kStep, [this] { Follow(); });
}

// Keys are scheduled far ahead; one that comes due after the call has ended is dropped here.
void OwnerCallerScript::Press(char key) {
  if (far_.CallState(call_) == pf::LINECALLSTATE_CONNECTED) far_.PressDigit(pf::Clock::Now(), key, call_);
}

// Every 20 ms: rings until answered, then keeps to the owner's steps.
void OwnerCallerScript::Follow() {
  const pf::TimePoint now = pf::Clock::Now();
  const pf::DWORD state = far_.CallState(call_);
  if ((connected_ && (state == 0 || state == pf::LINECALLSTATE_IDLE)) || now - offeredAt_ > kGiveUp) {
    if (state == pf::LINECALLSTATE_CONNECTED) far_.HangUp(now, call_);
    sim::SetFarEndAudioSource(0, sim::SimAudioSource::Silence());
    finished_ = true;
    return;
  }
  // The first ring comes at 800 ms, the tenth and last at 8 s.
  if (state == pf::LINECALLSTATE_OFFERING && now - offeredAt_ >= (ring_ + 1) * 800ms && ring_ < kMaxRings) {
    far_.Ring(now, call_);
    ++ring_;
  }
  if (state == pf::LINECALLSTATE_CONNECTED && !connected_) {
    connected_ = true;
    connectedAt_ = now;
    sim::ClearFarEndReceivedAudio(0);
    pf::ScheduleAfter(kStarAfter, [this] { Press('*'); });
    pf::Duration at = kPinAfter;
    for (char digit : pin_) {
      pf::ScheduleAfter(at, [this, digit] { Press(digit); });
      at += kKeyGap;
    }
    // Marked just before the # that completes the PIN, so the search for the counts starts after
    // the greeting and the PIN prompt.
    pf::ScheduleAfter(at, [this] {
      countsFrom_ = static_cast<long>(sim::FarEndReceivedBytes(0) / 2);
      Press('#');
    });
    // A key cuts a prompt short, so 1 must wait until the counts are through: 40000 samples at
    // 8000 a second are 5 s, and with the 700 ms margin 1 follows # by 5.7 s.
    const Samples counts = prompts_.Compose(expected_, "", {}, nullptr);
    at += std::chrono::microseconds(counts.size() * 1000000 / 8000) + 700ms;
    pf::ScheduleAfter(at, [this] { Press('1'); });  // listen
    at += kListen;
    pf::ScheduleAfter(at, [this] { Press('*'); });  // the main menu
    pf::ScheduleAfter(at + 1s, [this] { Press('*'); });  // leave
  }
  pf::ScheduleAfter(kStep, [this] { Follow(); });
}

bool OwnerCallerScript::Check() {
  const double score = countsFrom_ < 0 ? 0 : Announced(prompts_, Heard(), countsFrom_, expected_);
  const bool ok = finished_ && connected_ && score >= kMinCorrelation;
  std::printf("owner session: %s; the counts heard (\"%s\"): worst prompt correlation %.3f (needs %.2f) %s\n",
              connected_ ? "answered" : "never answered", Text(expected_).c_str(), score, kMinCorrelation,
              ok ? "ok" : "MISMATCH");
  return ok;
}

}  // namespace corvane::tools::am
