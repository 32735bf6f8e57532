// Touch-tone digits of one call: tones made by the generator are found by
// the detector, events and tones of one key are reported once, and events
// are sent at each digit's start and end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
