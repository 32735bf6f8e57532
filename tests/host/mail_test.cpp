/*
 * Checks the mail sent for each new message, from the text of the notice to the queue that keeps
 * it on disk until it is delivered. The queue tests run a MailQueue over a mailbox in a temporary
 * folder, with a fake sender whose outcomes are scripted and come back through the message loop.
 * Add writes the owed mail and hands it to the sender; running the loop then delivers the outcome
 * and lets retries fall due. Opening a second queue on the same folder plays a restart or another
 * machine. The last test uses the real SMTP sender against a socket that stays silent.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "support/platform_fixture.h"
#include "tools/answering_machine/mail_notice.h"
#include "tools/answering_machine/mail_queue.h"
#include "tools/answering_machine/mail_spool.h"
#include "tools/answering_machine/smtp_sender.h"

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;
namespace pf = corvane::platform;
using namespace std::chrono_literals;

// The 4.25 seconds are what the notices are expected to show as 4.2 s, and the start time and
// ending are also put into words there.
MessageEntry Entry(const std::string& file, const std::string& number = "5550101",
                   const std::string& name = "Ada Lovelace") {
  return {file, number, name, "2026-12-23T17:05:12Z", 4.25, "hangup"};
}

// Each character adds six bits, and a byte leaves as soon as eight are waiting. "QWRh" gives
// "Ada": the count goes 6, 12 (a byte out, 4 left), 10 (2 left), 8 (none left). Input must be in
// the alphabet up to the first '='.
std::string Base64Decode(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    // Bits already given out are never cleared: they move up and off the top of the unsigned
    // value, and the mask below keeps them out of the next byte.
    bits = (bits << 6) | static_cast<std::uint32_t>(digits.find(c));
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// The text of a header value made of encoded words, each checked to be
// whole: at most 75 characters, and UTF-8 that stands on its own.
std::string DecodeWords(const std::string& value) {
  std::string text;
  std::size_t at = 0;
  while (at < value.size()) {
    // The search starts behind the ten characters of the opening "=?UTF-8?B?", so it finds the end
    // of this word's text.
    const std::size_t end = value.find("?=", at + 10);
    EXPECT_EQ(value.compare(at, 10, "=?UTF-8?B?"), 0) << value;
    EXPECT_NE(end, std::string::npos) << value;
    // EXPECT does not stop the test, and without an end the lengths below would make no sense.
    if (end == std::string::npos) break;
    // The limit covers the 12 characters of markup as well, which leaves 63 for the text, or 60 in
    // whole groups of four: 45 bytes.
    EXPECT_LE(end + 2 - at, 75u);
    const std::string word = Base64Decode(value.substr(at + 10, end - at - 10));
    // Relies on ToUtf8Text leaving whole UTF-8 as it is, so that a piece cut inside a character
    // comes back changed.
    EXPECT_EQ(ToUtf8Text(word), word) << "a word ends inside a character";
    text += word;
    at = end + 2;
    // The space between two words only separates them and is not part of the text, so it is
    // skipped and not added.
    if (at < value.size()) {
      EXPECT_EQ(value[at], ' ');
      ++at;
    }
  }
  return text;
}

TEST(MailNoticeTest, NamesTheCallerTheTimeTheLengthAndTheEnding) {
  const MailNotice n = ComposeNotice(Entry("20261223-170512_5550101.wav"), "/box/20261223-170512_5550101.wav");
  EXPECT_EQ(n.subject, "New message from Ada Lovelace (5550101), 4.2 s");
  EXPECT_NE(n.body.find("Caller: Ada Lovelace\n"), std::string::npos) << n.body;
  EXPECT_NE(n.body.find("Number: 5550101\n"), std::string::npos) << n.body;
  EXPECT_NE(n.body.find("Time:   2026-12-23 17:05:12 UTC\n"), std::string::npos) << n.body;
  EXPECT_NE(n.body.find("Length: 4.2 s\n"), std::string::npos) << n.body;
  EXPECT_NE(n.body.find("Ended:  the caller hung up\n"), std::string::npos) << n.body;
  EXPECT_EQ(n.attachmentPath, "/box/20261223-170512_5550101.wav");
  EXPECT_EQ(n.attachmentName, "20261223-170512_5550101.wav");
}

// What the line says about the caller is text from outside: it never
// breaks a header line, and a name outside ASCII is encoded.
TEST(MailNoticeTest, TheSubjectIsOneSafeHeaderLineWhateverTheLineSays) {
  // CR and LF each turn into a space, which keeps "Bcc:" inside the subject. The fourteen euro
  // signs make a subject of 17 + 42 + 10 + 7 = 76 bytes, or 104 characters in Base64, so it needs
  // more than one encoded word.
  const struct {
    const char* number;
    const char* name;
    const char* caller;  // as the subject and body show it, UTF-8
  } cases[] = {
      {"", "", "an unknown caller"},
      {"5550101", "", "5550101"},
      {"", "Ada Lovelace", "Ada Lovelace"},
      {"5550101", "Ada\r\nBcc: all@example.test", "Ada  Bcc: all@example.test (5550101)"},
      {"5550101", "Andr\xE9 M\xFCller", "Andr\xC3\xA9 M\xC3\xBCller (5550101)"},          // the line's ANSI
      {"5550101", "Andr\xC3\xA9", "Andr\xC3\xA9 (5550101)"},                               // UTF-8 already
      {"5550101", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
                  "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC",
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
       "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC (5550101)"},
  };
  for (const auto& c : cases) {
    const MailNotice n = ComposeNotice(Entry("m.wav", c.number, c.name), "/box/m.wav");
    const std::string expected = std::string("New message from ") + c.caller + ", 4.2 s";
    // Whether char is signed or not, a byte of 0x80 or more fails one of the two bounds.
    for (char ch : n.subject) ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << "byte " << int(ch) << " in " << n.subject;
    EXPECT_EQ(n.subject.rfind("=?", 0) == 0 ? DecodeWords(n.subject) : n.subject, expected) << c.name;
    EXPECT_EQ(n.body.find('\r'), std::string::npos) << c.name;
  }
}

// Exactly one bare address passes: no display name, list or second @. A line break would start a
// further SMTP command, as the row with RCPT TO shows.
TEST(MailNoticeTest, OnlyPlainAddressesPass) {
  const struct {
    const char* address;
    bool plain;
  } cases[] = {
      {"owner@example.test", true}, {"o.w-n+er@mail.example.test", true}, {"owner", false},
      {"@example.test", false},     {"owner@", false},                    {"a@b@c", false},
      {"Owner <o@x.test>", false},  {"o@x.test\r\nRCPT TO:<y@z>", false}, {"o@x.test,p@x.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainAddress(c.address), c.plain) << c.address;
}

TEST(MailNoticeTest, TheDateHeaderIsInTheMailFormat) {
  // 2026-12-23 17:05:12 UTC, a Wednesday.
  EXPECT_EQ(MailDate(std::chrono::system_clock::time_point(std::chrono::seconds(1798045512))),
            "Wed, 23 Dec 2026 17:05:12 +0000");
}

TEST(MailRetryTest, DelaysDoubleUpToTheLongest) {
  const RetryPolicy p;
  // The first number is the count of attempts made. The delay is 30 s doubled for each one after
  // the first: 30 * 64 = 1920 after seven, while 3840 after eight is cut to 3600. Forty shows that
  // a large count stays at the limit and does not overflow.
  const std::pair<int, std::chrono::seconds> cases[] = {{1, 30s}, {2, 60s}, {3, 120s}, {7, 1920s}, {8, 3600s}, {40, 3600s}};
  for (const auto& [made, delay] : cases) EXPECT_EQ(RetryDelay(p, made), delay) << made;
}

// Outcomes come back later on the loop, as from the real sender's worker.
class FakeSender : public MailSender {
 public:
  void Send(const MailNotice& notice, Done done) override {
    sent.push_back(notice);
    times.push_back(pf::Clock::Now());
    const bool ok = outcomes.empty() ? true : outcomes.front();
    if (!outcomes.empty()) outcomes.pop_front();
    // The outcome is fixed when the mail is sent, not when it is delivered, so a test sets
    // outcomes before the send they are for.
    ended.push_back([done, ok] { done(ok, ok ? "" : "connection refused"); });
    // Posting the delivery means done never runs inside Send: the mail stays in flight until the
    // loop runs or TakeOutcomes is called.
    pf::PostTask(pf::CurrentThreadId(), [this] { TakeOutcomes(); });
  }
  // No worker runs behind the fake, so there is nothing to wait for; outcomes still need
  // TakeOutcomes.
  bool WaitIdle(std::chrono::milliseconds) override { return true; }
  void TakeOutcomes() override {
    std::vector<std::function<void()>> now;
    // Swapped out first because done may lead to another Send, which appends to ended during the
    // loop. That outcome waits for the next call, and a posted call that finds the list empty does
    // nothing.
    now.swap(ended);
    for (auto& done : now) done();
  }
  std::string Describe() const override { return "owner@example.test via a fake"; }

  std::deque<bool> outcomes;  // true: sent; none left: sent
  std::vector<MailNotice> sent;
  std::vector<pf::TimePoint> times;
  std::vector<std::function<void()>> ended;  // outcomes not yet delivered
};

class MailQueueTest : public corvane::testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The test's name in the path keeps tests that run at the same time in separate processes out
    // of each other's folder.
    dir_ = fs::temp_directory_path() /
           ("corvane-mail-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    box_.emplace(dir_.string());
  }
  void TearDown() override {
    fs::remove_all(dir_);
    PlatformTest::TearDown();
  }
  // A kept message: its file in the mailbox.
  MessageEntry Kept(const std::string& file) {
    // The file has to exist, since the queue drops the mail of a message that is no longer in the
    // mailbox. Its content does not matter here.
    std::ofstream(box_->PathOf(file)) << "RIFF";
    return Entry(file);
  }
  std::unique_ptr<MailQueue> Open(FakeSender& sender, RetryPolicy policy = {}) {
    // All queues of a test log into the same list, so LogHas also finds lines of a queue that is
    // already gone.
    auto q = std::make_unique<MailQueue>(*box_, sender, policy, [this](const std::string& l) { log_.push_back(l); });
    std::string why;
    EXPECT_TRUE(q->Open(&why)) << why;
    return q;
  }
  // A queue whose mail for a.wav failed once and waits for its next attempt.
  std::unique_ptr<MailQueue> OneFailed(FakeSender& sender, RetryPolicy policy = {}) {
    sender.outcomes = {false};
    auto q = Open(sender, policy);
    q->Add(Kept("a.wav"));
    // Long enough for the posted failure to arrive, and far short of the 30 s before the next
    // attempt.
    pf::RunFor(1s);
    return q;
  }
  // The suffix tells the state of a mail: .mail is owed, .failed was given up, .bad could not be
  // taken as an owed mail.
  std::string SpoolFile(const std::string& name) const { return (dir_ / ".mail-queue" / name).string(); }
  std::string SpoolText(const std::string& name) const {
    std::ifstream in(SpoolFile(name));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool LogHas(const std::string& part) const {
    for (const auto& l : log_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  fs::path dir_;
  std::optional<Mailbox> box_;  // made once the folder is known
  std::vector<std::string> log_;

};

TEST_F(MailQueueTest, TheMailIsOwedOnDiskBeforeItIsSentAndGoneOnceSent) {
  FakeSender sender;
  auto q = Open(sender);
  q->Add(Kept("a.wav"));
  // The loop has not run yet, so Add itself passes the mail on when the sender is free.
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].attachmentPath, box_->PathOf("a.wav"));
  EXPECT_TRUE(fs::exists(SpoolFile("a.wav.mail"))) << "owed while the send is in flight";
  // The attempt is counted on disk before its outcome is known, so one cut short by the end of the
  // program still counts.
  EXPECT_NE(SpoolText("a.wav.mail").find("\"attempts\":1"), std::string::npos) << SpoolText("a.wav.mail");
  pf::RunFor(1ms);
  EXPECT_FALSE(fs::exists(SpoolFile("a.wav.mail")));
  EXPECT_EQ(q->Owed(), 0u);
  EXPECT_TRUE(LogHas("sent the mail for a.wav"));
}

TEST_F(MailQueueTest, AFailedMailIsTriedAgainAfterGrowingDelays) {
  FakeSender sender;
  sender.outcomes = {false, false, false, true};
  auto q = Open(sender);
  q->Add(Kept("a.wav"));
  pf::RunFor(10min);
  // The attempts fall at 0, 30, 90 and 210 s; the rest of the ten minutes would show a fifth.
  ASSERT_EQ(sender.times.size(), 4u);
  EXPECT_EQ(sender.times[1] - sender.times[0], pf::Duration(30s));
  EXPECT_EQ(sender.times[2] - sender.times[1], pf::Duration(60s));
  EXPECT_EQ(sender.times[3] - sender.times[2], pf::Duration(120s));
  EXPECT_FALSE(fs::exists(SpoolFile("a.wav.mail")));
  EXPECT_TRUE(LogHas("FAILED to send the mail for a.wav: connection refused; trying again in 30 s"));
}

TEST_F(MailQueueTest, AMailIsGivenUpAfterItsAttemptsAndLeftAsFailed) {
  FakeSender sender;
  // Two more failures than the policy's three attempts: with the list empty the fake reports
  // success, which would hide an attempt too many. The attempts fall at 0, 10 and 30 s.
  sender.outcomes = {false, false, false, false, false};
  auto q = Open(sender, RetryPolicy{10s, 1h, 3});
  q->Add(Kept("a.wav"));
  pf::RunFor(2h);
  EXPECT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(q->Owed(), 0u);
  EXPECT_FALSE(fs::exists(SpoolFile("a.wav.mail")));
  EXPECT_TRUE(fs::exists(SpoolFile("a.wav.failed")));
  EXPECT_TRUE(LogHas("given up after 3 attempts"));
}

// One mail failing does not hold back the next message's mail.
TEST_F(MailQueueTest, MailsAreSentOneAtATimeInTurn) {
  FakeSender sender;
  sender.outcomes = {false, true, true};
  auto q = Open(sender);
  q->Add(Kept("a.wav"));
  q->Add(Kept("b.wav"));
  EXPECT_EQ(sender.sent.size(), 1u) << "b waits while a is in flight";
  // The failure of a frees the sender, and b goes at once while a waits out its 30 s; the minute
  // below covers that retry.
  pf::RunFor(1s);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[1].attachmentName, "b.wav");
  pf::RunFor(1min);
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(sender.sent[2].attachmentName, "a.wav");
  EXPECT_EQ(q->Owed(), 0u);
}

// At the end of the program the loop no longer runs: the mails due go out
// then, and one waiting for its next attempt stays owed.
TEST_F(MailQueueTest, TheEndSendsTheMailsDueAndLeavesTheOthersOwed) {
  FakeSender sender;
  sender.outcomes = {false, true, true};
  auto q = Open(sender);
  q->Add(Kept("a.wav"));
  q->Add(Kept("b.wav"));
  q->Add(Kept("c.wav"));
  // With no loop running, the fake's outcomes arrive only if Finish collects them, and each one
  // lets the next mail go. The retry of a is due in 30 s and is not brought forward.
  q->Finish(1s);
  EXPECT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(q->Owed(), 1u);
  EXPECT_TRUE(fs::exists(SpoolFile("a.wav.mail")));
  EXPECT_FALSE(fs::exists(SpoolFile("b.wav.mail")));
  EXPECT_FALSE(fs::exists(SpoolFile("c.wav.mail")));
  EXPECT_TRUE(LogHas("1 mail(s) still owed"));
}

TEST_F(MailQueueTest, MailsStillOwedAreSentByTheNextStartWithTheirAttemptsCounted) {
  {
    FakeSender down;
    // The queue is declared after its sender and so ends before it. With a limit of two attempts,
    // this run uses the first.
    auto q = OneFailed(down, RetryPolicy{30s, 1h, 2});
    EXPECT_EQ(q->Owed(), 1u);
  }  // the program ends before the retry
  FakeSender back;
  back.outcomes = {false};
  auto q = Open(back, RetryPolicy{30s, 1h, 2});
  EXPECT_TRUE(LogHas("1 mail(s) owed from an earlier run"));
  // A start does not wait out what was left of the earlier delay.
  ASSERT_EQ(back.sent.size(), 1u) << "sent at once at the start";
  EXPECT_EQ(back.sent[0].subject, "New message from Ada Lovelace (5550101), 4.2 s");
  pf::RunFor(1h);
  EXPECT_EQ(back.sent.size(), 1u) << "the second attempt in all was the last";
  EXPECT_TRUE(fs::exists(SpoolFile("a.wav.failed")));
}

// The line's names are in its ANSI code page; the queue's files are JSON.
TEST_F(MailQueueTest, ANameOutsideAsciiComesBackWholeFromTheQueue) {
  {
    FakeSender down;
    down.outcomes = {false};
    auto q = Open(down);
    MessageEntry e = Kept("a.wav");
    // E9 alone is not valid UTF-8, so the name must be converted before it goes into the JSON, and
    // must not be converted again when it is read back.
    e.name = "Andr\xE9";
    q->Add(e);
    pf::RunFor(1s);
  }
  FakeSender back;
  auto q = Open(back);
  ASSERT_EQ(back.sent.size(), 1u);
  EXPECT_NE(back.sent[0].body.find("Caller: Andr\xC3\xA9\n"), std::string::npos) << back.sent[0].body;
}

// Another machine on the same mailbox owes its own mails; a start leaves
// them alone (flock conflicts between two opens in one process as between
// two processes).
TEST_F(MailQueueTest, AStartLeavesTheMailsAnotherMachineHoldsAlone) {
  FakeSender first;
  auto a = OneFailed(first);
  FakeSender second;
  auto b = Open(second);
  EXPECT_EQ(b->Owed(), 0u);
  EXPECT_TRUE(second.sent.empty());
  a.reset();  // the first machine ends: the mail is free to take over
  // Owed mails are taken over when a queue opens, so c gets this one although b is still there.
  auto c = Open(second);
  EXPECT_EQ(c->Owed(), 1u);
  EXPECT_EQ(second.sent.size(), 1u);
}

TEST_F(MailQueueTest, TheMailOfAMessageDeletedMeanwhileIsDropped) {
  FakeSender sender;
  auto q = OneFailed(sender);
  // Deleted between the first attempt and the retry, so it is the retry that finds the file
  // missing, and the sender is not called again.
  fs::remove(box_->PathOf("a.wav"));
  pf::RunFor(1min);
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(q->Owed(), 0u);
  EXPECT_FALSE(fs::exists(SpoolFile("a.wav.mail")));
  EXPECT_TRUE(LogHas("a.wav is no longer in the mailbox"));
}

TEST_F(MailQueueTest, AStartSetsAsideWhatIsNotAnOwedMailAndClearsDeadWritersLeftovers) {
  fs::create_directories(dir_ / ".mail-queue");
  // Three kinds of leftover: JSON cut short, a whole entry whose file is not the one its own name
  // says, and a temporary file. The first two are renamed and so kept to look at; the last is
  // removed.
  std::ofstream(SpoolFile("bad.wav.mail")) << "{\"file\":\"bad.wav\"";
  std::ofstream(SpoolFile("other.wav.mail")) << R"({"file":"a.wav","number":"","name":"","start":"","seconds":1,"ended":"#","attempts":0})";
  std::ofstream(SpoolFile(".c.wav.mail.tmp-1-1")) << "{";
  FakeSender sender;
  auto q = Open(sender);
  EXPECT_EQ(q->Owed(), 0u);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(fs::exists(SpoolFile("bad.wav.bad")));
  EXPECT_TRUE(fs::exists(SpoolFile("other.wav.bad"))) << "a file naming another message";
  EXPECT_FALSE(fs::exists(SpoolFile(".c.wav.mail.tmp-1-1")));
  EXPECT_TRUE(LogHas("is not an owed mail"));
}

// A server that takes the connection and never says a word: the loop goes
// on (Send returns at once, nothing comes back), and the sender still ends
// promptly when the program does.
using SmtpSenderTest = MailQueueTest;

TEST_F(SmtpSenderTest, AServerThatNeverAnswersHoldsUpNeitherTheLoopNorTheEnd) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // The address was bound with port 0, so the system chose a free one; it is read back here for
  // the server setting.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  SmtpSettings settings;
  settings.server = "smtp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  settings.from = settings.to = "owner@example.test";
  bool done = false;
  // An optional lets the test end the sender at a chosen moment, while the transfer is still open.
  std::optional<SmtpSender> sender;
  sender.emplace(settings);
  sender->Send(ComposeNotice(Kept("a.wav"), box_->PathOf("a.wav")), [&](bool, const std::string&) { done = true; });
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the sender did not connect";
  // The connection is accepted and nothing is written to it, so the client keeps waiting for the
  // server's greeting.
  const int mute = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(mute, 0);
  pf::ProcessPendingMessages();
  EXPECT_FALSE(sender->WaitIdle(std::chrono::milliseconds(0))) << "the mail cannot have gone out";
  // The transfer runs in real time and not on the loop's clock, so the steady clock measures it.
  const auto start = std::chrono::steady_clock::now();
  sender.reset();  // ends the transfer in flight
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Runs whatever the sender may have posted before it ended, so that a late outcome would show in
  // done.
  pf::ProcessPendingMessages();
  EXPECT_FALSE(done) << "no outcome is delivered after the sender is gone";
  ::close(mute);
  ::close(listener);
}

}  // namespace
}  // namespace corvane::tools::am
