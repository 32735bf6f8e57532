// A SIP line's device streams when the call on the line runs at another
// rate than the stream was opened at (a G.722 call connecting while a G.711
// one holds the devices open): the line halves or doubles on the way, so
// the stream keeps its own rate and its clock.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sip/line_audio.h"

namespace {

namespace sip = corvane::platform::sip;

// The client's side of a stream: plays 0, 100, 200... and keeps what comes.
class Feeds final : public corvane::platform::WaveRenderFeed, public corvane::platform::WaveCaptureFeed {
 public:
  std::size_t Pull(std::uint8_t* bytes, std::size_t count) override {
    for (std::size_t i = 0; i < count / 2; ++i) {
      const auto s = static_cast<std::int16_t>(100 * next_++);
      std::memcpy(bytes + 2 * i, &s, 2);
    }
    return count;
  }
  std::size_t Push(const std::uint8_t* bytes, std::size_t count) override {
    const std::size_t at = heard.size();
    heard.resize(at + count / 2);
    std::memcpy(heard.data() + at, bytes, count);
    return count;
  }
  void Fail() override {}
  std::vector<std::int16_t> heard;

 private:
  int next_ = 0;
};

TEST(SipLineRates, AStreamAtTheOtherRateIsHalvedOrDoubled) {
  auto line = sip::LineAudio::Create(0);
  auto feeds = std::make_shared<Feeds>();
  line->SetRenderFeed(feeds, 8000);
  line->SetCaptureFeed(feeds, 16000);
  // An 8 kHz stream under a 16 kHz call: each of its samples twice as
  // many, the new ones between.
  std::vector<std::int16_t> wide(8);
  ASSERT_TRUE(line->Pull(wide.data(), wide.size(), 16000));
  EXPECT_EQ(wide, (std::vector<std::int16_t>{0, 0, 50, 100, 150, 200, 250, 300}));
  ASSERT_TRUE(line->Pull(wide.data(), 4, 16000));
  EXPECT_EQ(std::vector<std::int16_t>(wide.begin(), wide.begin() + 4), (std::vector<std::int16_t>{350, 400, 450, 500}))
      << "joined to the last pull";
  // A 16 kHz stream under an 8 kHz call, and one at the call's rate.
  const std::vector<std::int16_t> narrow{10, 20, 30};
  line->Push(narrow.data(), narrow.size(), 8000);
  EXPECT_EQ(feeds->heard, (std::vector<std::int16_t>{5, 10, 15, 20, 25, 30}));
  feeds->heard.clear();
  line->Push(narrow.data(), narrow.size(), 16000);
  EXPECT_EQ(feeds->heard, narrow);
  // And the other way round: pairs become their means.
  line->SetRenderFeed(feeds, 16000);
  line->SetCaptureFeed(feeds, 8000);
  std::vector<std::int16_t> half(2);
  ASSERT_TRUE(line->Pull(half.data(), half.size(), 8000));
  EXPECT_EQ(half, (std::vector<std::int16_t>{650, 850})) << "600+700, 800+900";
  feeds->heard.clear();
  const std::vector<std::int16_t> pairs{10, 30, -10, -30};
  line->Push(pairs.data(), pairs.size(), 16000);
  EXPECT_EQ(feeds->heard, (std::vector<std::int16_t>{20, -20}));
}

}  // namespace
