// The spoken prompts: made once into the cache folder and reused, keyed by
// text and voice; and numbers, times and callers' numbers as prompt texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "tools/answering_machine/prompt_cache.h"
#include "tools/answering_machine/spoken_words.h"

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;

class PromptCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove_all(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
  const std::string dir_ = (fs::temp_directory_path() /
                            ("corvane-prompt-cache-" +
                             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                               .string();
};

TEST_F(PromptCacheTest, APromptIsSpokenOnceAndReusedByTheNextRun) {
  PromptCache first(dir_, Voice{"en", 175, 50});
  std::string why;
  ASSERT_TRUE(first.Prepare({"two", "new messages"}, &why)) << why;
  EXPECT_EQ(first.Spoken(), 2);
  ASSERT_TRUE(fs::exists(first.PathOf("two")));
  const auto written = fs::last_write_time(first.PathOf("two"));

  PromptCache again(dir_, Voice{"en", 175, 50});
  ASSERT_TRUE(again.Prepare({"two", "new messages"}, &why)) << why;
  EXPECT_EQ(again.Spoken(), 0);
  EXPECT_EQ(fs::last_write_time(again.PathOf("two")), written);
  EXPECT_EQ(*again.Samples("two", &why), *first.Samples("two", &why));
  // Nothing but the prompts is left in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().extension(), ".wav") << e.path();
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST_F(PromptCacheTest, TheKeyIsTheTextAndTheVoice) {
  PromptCache a(dir_, Voice{"en", 175, 50});
  PromptCache slower(dir_, Voice{"en", 120, 50});
  PromptCache other(dir_, Voice{"en+f3", 175, 50});
  EXPECT_NE(a.PathOf("two"), a.PathOf("three"));
  EXPECT_NE(a.PathOf("two"), slower.PathOf("two"));
  EXPECT_NE(a.PathOf("two"), other.PathOf("two"));
  EXPECT_EQ(a.PathOf("two"), PromptCache(dir_, Voice{"en", 175, 50}).PathOf("two"));
}

TEST_F(PromptCacheTest, ADamagedFileIsSpokenAgainAndAnUnknownVoiceIsReported) {
  PromptCache a(dir_, Voice{"en", 175, 50});
  std::string why;
  ASSERT_TRUE(a.Prepare({"goodbye"}, &why)) << why;
  std::ofstream(a.PathOf("goodbye"), std::ios::trunc) << "RIFF";
  PromptCache b(dir_, Voice{"en", 175, 50});
  const auto samples = b.Samples("goodbye", &why);
  ASSERT_TRUE(samples) << why;
  EXPECT_EQ(b.Spoken(), 1);
  EXPECT_GT(samples->size(), 1000u);

  PromptCache bad(dir_, Voice{"no-such-voice", 175, 50});
  EXPECT_FALSE(bad.Prepare({"goodbye"}, &why));
  EXPECT_NE(why.find("no-such-voice"), std::string::npos) << why;
}

TEST_F(PromptCacheTest, AnAnnouncementIsItsPromptsWithGapsAndTheBeep) {
  PromptCache a(dir_, Voice{"en", 175, 50});
  std::string missing;
  const std::vector<std::int16_t> beep(800, 9000);
  const auto two = *a.Samples("two", &missing);
  const auto all = a.Compose({"two", "<beep>"}, "<beep>", beep, &missing);
  EXPECT_TRUE(missing.empty()) << missing;
  ASSERT_EQ(all.size(), two.size() + 400 + beep.size());
  EXPECT_TRUE(std::equal(two.begin(), two.end(), all.begin()));
  EXPECT_EQ(all.back(), 9000);
  EXPECT_EQ(all[two.size() + 200], 0);
}

TEST(SpokenWords, NumbersCountsAndCallersNumbers) {
  const struct {
    long n;
    Words words;
  } numbers[] = {
      {0, {"zero"}},
      {13, {"thirteen"}},
      {20, {"twenty"}},
      {45, {"forty", "five"}},
      {100, {"one", "hundred"}},
      {105, {"one", "hundred", "five"}},
      {2024, {"two", "thousand", "twenty", "four"}},
      {1000000, {"one", "zero", "zero", "zero", "zero", "zero", "zero"}},
  };
  for (const auto& c : numbers) EXPECT_EQ(NumberWords(c.n), c.words) << c.n;
  EXPECT_EQ(CountWords(0, "new message", "new messages"), (Words{"no", "new messages"}));
  EXPECT_EQ(CountWords(1, "new message", "new messages"), (Words{"one", "new message"}));
  EXPECT_EQ(DigitWords("+1 (425) 5"), (Words{"plus", "one", "four", "two", "five", "five"}));
  EXPECT_EQ(CallerWords("BLOCKED CALL"), (Words{"from", "an unknown caller"}));
  EXPECT_EQ(CallerWords(""), (Words{"from", "an unknown caller"}));
  EXPECT_EQ(CallerWords("+"), (Words{"from", "an unknown caller"}));
  EXPECT_EQ(CallerWords("12"), (Words{"from", "one", "two"}));
}

TEST(SpokenWords, TimesReadInLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const struct {
    const char* iso;
    Words words;
  } cases[] = {
      {"2026-12-23T17:05:12Z", {"December", "twenty", "three", "at", "five", "oh", "five", "p m"}},
      {"2026-01-01T00:00:00Z", {"January", "one", "at", "twelve", "a m"}},
      {"2026-07-31T12:45:00Z", {"July", "thirty", "one", "at", "twelve", "forty", "five", "p m"}},
      {"2026-13-01T00:00:00Z", {}},
      {"yesterday", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(WhenWords(c.iso), c.words) << c.iso;
  ::setenv("TZ", "Etc/GMT-2", 1);  // two hours east of UTC
  ::tzset();
  EXPECT_EQ(WhenWords("2026-12-23T23:30:00Z"), (Words{"December", "twenty", "four", "at", "one", "thirty", "a m"}));
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Every word they give is in the vocabulary the cache is made from.
  const Words vocabulary = NumberAndTimeVocabulary();
  for (const Words& w : {NumberWords(987654), WhenWords("2026-11-28T21:59:00Z"), CallerWords("+0123456789")})
    for (const std::string& word : w)
      EXPECT_NE(std::find(vocabulary.begin(), vocabulary.end(), word), vocabulary.end()) << word;
}

}  // namespace
}  // namespace corvane::tools::am
