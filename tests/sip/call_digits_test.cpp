// Touch-tone digits of one call: tones made by the generator are found by
// the detector, as the codec library's own detector finds them at any level
// and after any quiet, events and tones of one key are reported once, and
// events are sent at each digit's start and end.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spandsp.h>

#include "platform/sip/call_digits.h"

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using pf::sip::CallDigits;

constexpr std::size_t kPacket = 160;

struct Reports {
  std::vector<std::string> seen;
  int generated = 0;
  CallDigits::DigitReport report() {
    return [this](char d, bool end) { seen.push_back(std::string(1, d) + (end ? " end" : " start")); };
  }
  std::function<void()> done() {
    return [this] { ++generated; };
  }
};

// The audio a generator makes for `digits`, packet by packet.
std::vector<std::vector<std::int16_t>> Tones(const std::string& digits, pf::Duration tone) {
  Reports r;
  CallDigits gen(r.report(), r.done());
  gen.Generate(digits, tone, false);
  std::vector<std::vector<std::int16_t>> packets;
  while (gen.generating()) {
    std::vector<std::int16_t> p(kPacket);
    EXPECT_TRUE(gen.Step(p.data(), p.size(), [](char, bool) { ADD_FAILURE() << "no events in tone mode"; }));
    packets.push_back(std::move(p));
  }
  EXPECT_EQ(r.generated, 1);
  return packets;
}

TEST(SipCallDigits, TonesMadeAreTonesFound) {
  const auto packets = Tones("19#,*", 80ms);
  // Each digit 80 ms of tone and 80 ms of gap, the comma 320 ms.
  EXPECT_EQ(packets.size(), (4 * 160 + 320) / 20u);
  Reports r;
  CallDigits det(r.report(), r.done());
  for (const auto& p : packets) det.AudioReceived(p.data(), p.size());
  const std::vector<std::int16_t> silence(kPacket);
  for (int i = 0; i < 5; ++i) det.AudioReceived(silence.data(), silence.size());
  EXPECT_EQ(r.seen, (std::vector<std::string>{"1 start", "1 end", "9 start", "9 end", "# start", "# end", "* start",
                                              "* end"}));
}

// The starts the codec library's detector reports for `packets`, looking
// at every one of them.
std::string EveryPacketDetected(const std::vector<std::vector<std::int16_t>>& packets) {
  std::string starts;
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
  dtmf_rx_set_realtime_callback(
      rx, [](void* out, int code, int, int) { if (code) static_cast<std::string*>(out)->push_back(char(code)); },
      &starts);
  for (const auto& p : packets) dtmf_rx(rx, p.data(), static_cast<int>(p.size()));
  dtmf_rx_free(rx);
  return starts;
}

TEST(SipCallDigits, QuietAndSoundOutsideTheBandAreSkippedWithoutLosingOrDoublingADigit) {
  // Keys at levels from the generator's own down to below what the
  // detector takes, apart by a short gap or by long quiet, over a faint
  // hiss (below the quiet mark) or none, over a loud hiss or a loud hum
  // far below the tones' band, and starting anywhere in a packet.
  struct Case {
    double gain;
    int gapPackets;
    int hiss;  // peak of a deterministic hiss added throughout
    int hum;   // peak of a 150 Hz hum added throughout
    std::size_t lead;  // samples before the first packet's start
  } cases[] = {{1.0, 0, 0, 0, 0},       {1.0, 100, 0, 0, 0},    {1.0, 100, 40, 0, 0},   {0.1, 0, 0, 0, 0},
               {0.1, 100, 20, 0, 0},    {0.05, 100, 0, 0, 0},   {0.03, 0, 0, 0, 0},     {0.03, 100, 20, 0, 0},
               {0.02, 100, 0, 0, 0},    {0.01, 100, 0, 0, 0},   {1.0, 0, 3000, 0, 40},  {0.1, 20, 600, 0, 100},
               {1.0, 0, 0, 2000, 80},   {1.0, 20, 0, 4000, 20}, {1.0, 0, 0, 6000, 130}, {0.1, 0, 0, 150, 120},
               {0.1, 20, 0, 300, 60},   {0.1, 0, 0, 450, 90},   {0.3, 0, 300, 600, 150},
               {1.0, 0, 32000, 0, 0}};
  const auto key = Tones("5", 60ms);
  const auto keys = Tones("19#*", 45ms);
  for (const Case& c : cases) {
    SCOPED_TRACE("gain " + std::to_string(c.gain) + ", gap " + std::to_string(c.gapPackets) + ", hiss " +
                 std::to_string(c.hiss) + ", hum " + std::to_string(c.hum) + ", lead " + std::to_string(c.lead));
    std::vector<std::int16_t> sound(c.lead);
    auto add = [&](const std::vector<std::int16_t>& p) { sound.insert(sound.end(), p.begin(), p.end()); };
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < c.gapPackets; ++i) add(std::vector<std::int16_t>(kPacket));
      for (const auto& p : key) add(p);
      for (int i = 0; i < c.gapPackets; ++i) add(std::vector<std::int16_t>(kPacket));
      for (const auto& p : keys) add(p);
    }
    for (int i = 0; i < 10; ++i) add(std::vector<std::int16_t>(kPacket));
    unsigned seed = 1;
    std::vector<std::vector<std::int16_t>> packets;
    for (std::size_t at = 0; at + kPacket <= sound.size(); at += kPacket) {
      std::vector<std::int16_t> p(sound.begin() + at, sound.begin() + at + kPacket);
      for (std::size_t i = 0; i < kPacket; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int noise = c.hiss ? static_cast<int>((seed >> 16) % (2 * c.hiss + 1)) - c.hiss : 0;
        const double hum = c.hum * std::sin(2 * M_PI * 150.0 * double(at + i) / 8000.0);
        p[i] = static_cast<std::int16_t>(std::clamp(std::lround(p[i] * c.gain + hum) + noise, -32768l, 32767l));
      }
      packets.push_back(std::move(p));
    }
    const std::string expected = EveryPacketDetected(packets);
    Reports r;
    CallDigits det(r.report(), r.done());
    for (const auto& p : packets) det.AudioReceived(p.data(), p.size());
    std::string starts;
    int ends = 0;
    for (const auto& e : r.seen) {
      if (e.ends_with(" start")) starts.push_back(e[0]);
      ends += e.ends_with(" end");
    }
    const std::string all = "519#*519#*";
    const bool background = c.hiss > 40 || c.hum > 0;
    if (!background || expected == all) {
      EXPECT_EQ(starts, expected);
    } else {
      // Where loud sound leaves the detector at its limit, which keys it
      // finds turns on where its blocks fall in the sound, and skipping
      // packets moves them: no key may be doubled or made up.
      std::size_t at = 0;
      for (char d : starts) at = all.find(d, at) == std::string::npos ? all.size() + 1 : all.find(d, at) + 1;
      EXPECT_LE(at, all.size()) << starts << " is not a part of " << all;
    }
    EXPECT_EQ(ends, static_cast<int>(starts.size())) << "every key ends";
    if (c.gain >= 0.05 && !background) {
      EXPECT_EQ(expected, all) << "the library finds keys this loud";
    }
  }
}

TEST(SipCallDigits, AFarEndSendingEventsHasItsTonesSeenThroughButNoNewOnesLookedFor) {
  const auto tone = Tones("7", 100ms);
  const auto later = Tones("8", 100ms);
  Reports r;
  CallDigits det(r.report(), r.done());
  for (std::size_t i = 0; i < tone.size(); ++i) {
    det.AudioReceived(tone[i].data(), tone[i].size());
    if (i == 2) det.EventReceived('7', false);
    if (i == 4) det.EventReceived('7', true);
  }
  for (const auto& p : later) det.AudioReceived(p.data(), p.size());
  det.EventReceived('9', false);
  det.EventReceived('9', true);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"7 start", "7 end", "9 start", "9 end"}));
}

TEST(SipCallDigits, OneKeyArrivingBothWaysIsReportedOnce) {
  const auto tone = Tones("5", 100ms);
  struct Case {
    const char* what;
    bool eventFirst;
  } cases[] = {{"event, then the tone", true}, {"tone, then the event", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reports r;
    CallDigits det(r.report(), r.done());
    if (c.eventFirst) det.EventReceived('5', false);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      det.AudioReceived(tone[i].data(), tone[i].size());
      if (!c.eventFirst && i == 3) det.EventReceived('5', false);
      if (i == 5) det.EventReceived('5', true);
    }
    EXPECT_EQ(r.seen, (std::vector<std::string>{"5 start", "5 end"}));
  }
}

TEST(SipCallDigits, EventsAloneAndDifferentKeys) {
  Reports r;
  CallDigits det(r.report(), r.done());
  det.EventReceived('1', false);
  det.EventReceived('1', false);  // a repeated start packet
  det.EventReceived('1', true);
  det.EventReceived('2', false);
  det.EventReceived('3', false);  // a new key ends the old one
  det.EventReceived('3', true);
  det.EventReceived('x', false);  // no key
  EXPECT_EQ(r.seen, (std::vector<std::string>{"1 start", "1 end", "2 start", "2 end", "3 start", "3 end"}));
}

TEST(SipCallDigits, EventsAreSentAtEachDigitsStartAndEnd) {
  Reports r;
  CallDigits gen(r.report(), r.done());
  gen.Generate("4,2", 40ms, true);
  std::vector<std::string> sent;
  int packets = 0;
  while (gen.generating() && packets < 100) {
    std::vector<std::int16_t> p(kPacket, 1234);
    EXPECT_FALSE(gen.Step(p.data(), p.size(), [&](char d, bool end) {
      sent.push_back(std::to_string(packets) + ":" + d + (end ? " end" : " start"));
    }));
    EXPECT_EQ(p[0], 1234) << "events leave the audio alone";
    ++packets;
  }
  // 40 ms tone + 40 ms gap, a 160 ms pause, then the second digit.
  EXPECT_EQ(sent, (std::vector<std::string>{"0:4 start", "1:4 end", "12:2 start", "13:2 end"}));
  EXPECT_EQ(packets, 16);
  EXPECT_EQ(r.generated, 1);
}

}  // namespace
