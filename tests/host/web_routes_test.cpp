// The mailbox's endpoints, driven through the router as the server would:
// a message is named only by its index entry, audio comes in the ranges
// asked, the picture is drawn in bounded steps and kept until its file
// changes, and changes of state reach the index.
#include "tools/answering_machine/web_routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/wav_file.h"

namespace corvane::tools::am {
namespace {

namespace fs = std::filesystem;

// Runs each test on a fresh mailbox of two messages in a temporary folder, handing requests
// straight to the router with no sockets. SetUp adds the messages and routes, then fetches the
// page as a local client to get the cookie and token that later requests need. Send attaches
// whatever cookie_ holds, so changing it changes the session. BodyOf and Finish do the server's
// part, while FileBytes and States read the disk directly, so answers are checked against the
// files themselves.
class WebRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    std::string why;
    ASSERT_TRUE(box_.Create(&why)) << why;
    AddMessage("20261223-170512_5550101.wav", 2.0, "2026-12-23T17:05:12Z");
    AddMessage("20261223-180000_5550102.wav", 40.0, "2026-12-23T18:00:00Z");
    web_.AddRoutes(router_);
    const HttpResponse page = Get("/");
    ASSERT_EQ(page.status, 200);
    // Attributes follow the first ';' in Set-Cookie, and a client sends back just the pair before
    // it.
    cookie_ = HeaderOf(page, "Set-Cookie").substr(0, HeaderOf(page, "Set-Cookie").find(';'));
    const std::string marker = "name=\"csrf-token\" content=\"";
    const std::size_t at = page.body.find(marker) + marker.size();
    token_ = page.body.substr(at, page.body.find('"', at) - at);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void AddMessage(const std::string& file, double seconds, const std::string& start) {
    // The audio goes to the part path before Add is called, and the tests then read it under
    // PathOf. At 8000 samples a second, 2.0 s makes 16,000 samples, or 32,000 bytes.
    ASSERT_EQ(WriteWav(box_.PartPathOf(file), Pcm16(8000, std::vector<std::int16_t>(
                                                             static_cast<std::size_t>(seconds * 8000), 3000))),
              0);
    std::string why;
    ASSERT_TRUE(box_.Add({file, "5550101", "Ada", start, seconds, "hangup"}, &why)) << why;
  }
  HttpResponse Send(const std::string& method, const std::string& path,
                    std::vector<std::pair<std::string, std::string>> headers = {}, bool local = true) {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.peerIsLocal = local;
    r.headers = {{"host", "127.0.0.1:8080"}};
    if (!cookie_.empty()) r.headers.emplace_back("cookie", cookie_);
    for (auto& h : headers) r.headers.push_back(std::move(h));
    return router_.Route(r);
  }
  HttpResponse Get(const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Send("GET", path, std::move(headers));
  }
  static std::string HeaderOf(const HttpResponse& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return {};
  }
  // The body as the server would send it, read from its source.
  static std::string BodyOf(HttpResponse& r) {
    if (!r.source) return r.body;
    std::string out;
    // Stops once enough has come or Read returns false; substr then cuts what the last read
    // brought beyond sourceLength. Reading moves the source on, so a body can be taken once.
    while (out.size() < r.sourceLength && r.source->Read(out, 1000)) {
    }
    return out.substr(0, r.sourceLength);
  }
  // Steps a pending response to its end; how many steps it took.
  static int Finish(HttpResponse& r) {
    int steps = 0;
    while (r.pending) {
      HttpResponse made;
      ++steps;
      // Step returns true once it has filled made, which then replaces r together with the pending
      // work it held.
      if (r.pending->Step(made)) r = std::move(made);
      // Work that does not end gives 101 steps here instead of hanging the test.
      if (steps > 100) break;
    }
    return steps;
  }
  std::string FileBytes(const std::string& file) {
    std::ifstream in(box_.PathOf(file), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> States(const std::string& file) {
    std::vector<std::string> out;
    std::ifstream in(box_.IndexPath());
    for (std::string line; std::getline(in, line);) {
      const auto j = nlohmann::json::parse(line);
      // A line without a state counts as new, so the result is the message's history in file
      // order. Each line must be a JSON object with a "file" key.
      if (j["file"] == file) out.push_back(j.value("state", "new"));
    }
    return out;
  }

  // The running test's name is in the path, so different tests do not share a folder.
  static fs::path Dir() {
    return fs::temp_directory_path() /
           ("corvane-web-routes-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  // Declaration order matters: box_ is built from dir_, and web_ from box_ and access_.
  fs::path dir_ = Dir();
  Mailbox box_{dir_.string()};
  WebAccess access_{"pw"};
  MailboxWeb web_{box_, access_};
  HttpRouter router_;
  std::string cookie_, token_;
};

TEST_F(WebRoutesTest, OnlyMessagesOfTheIndexAreServed) {
  // The stream closes at the end of this statement, so the file exists and its 404 cannot be put
  // down to a missing file.
  std::ofstream(box_.PathOf("stray.wav")) << "RIFF";  // in the folder, not in the index
  for (const char* path : {"/audio/stray.wav", "/audio/index.jsonl", "/waveform/index.jsonl", "/audio//etc/passwd",
                           "/audio/20261223-170512_5550101.wav/x", "/audio/.20261223-170512_5550101.wav.part"})
    EXPECT_EQ(Get(path).status, 404) << path;
  HttpResponse audio = Get("/audio/20261223-170512_5550101.wav");
  ASSERT_EQ(audio.status, 200);
  EXPECT_EQ(HeaderOf(audio, "Accept-Ranges"), "bytes");
  EXPECT_EQ(BodyOf(audio), FileBytes("20261223-170512_5550101.wav"));
}

TEST_F(WebRoutesTest, AudioComesInTheRangeAsked) {
  const std::string bytes = FileBytes("20261223-170512_5550101.wav");
  const std::string size = std::to_string(bytes.size());
  HttpResponse part = Get("/audio/20261223-170512_5550101.wav", {{"range", "bytes=100-2099"}});
  ASSERT_EQ(part.status, 206);
  EXPECT_EQ(HeaderOf(part, "Content-Range"), "bytes 100-2099/" + size);
  // Both ends of a range count: 2099 - 100 + 1 = 2000 bytes.
  EXPECT_EQ(part.sourceLength, 2000u);
  EXPECT_EQ(BodyOf(part), bytes.substr(100, 2000));
  // The last byte is at size - 1, so a range starting at size holds nothing.
  const HttpResponse past = Get("/audio/20261223-170512_5550101.wav", {{"range", "bytes=" + size + "-"}});
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(HeaderOf(past, "Content-Range"), "bytes */" + size);
  // A range that ends before it starts is invalid, so it is ignored and the whole file is served.
  EXPECT_EQ(Get("/audio/20261223-170512_5550101.wav", {{"range", "bytes=9-1"}}).status, 200);
}

TEST_F(WebRoutesTest, ThePictureIsDrawnInStepsAndKeptUntilTheFileChanges) {
  const std::string file = "20261223-180000_5550102.wav";  // 40 s: 640,000 bytes of samples
  HttpResponse first = Get("/waveform/" + file);
  ASSERT_TRUE(first.pending);
  // Nine full chunks hold 589,824 bytes and leave 50,176, so the samples alone take at least ten
  // steps.
  EXPECT_GE(Finish(first), 10);  // the head, then chunks of at most 64 KiB
  ASSERT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("data-seconds=\"40.000\""), std::string::npos);
  EXPECT_NE(first.body.find("data-columns=\"400\""), std::string::npos);
  HttpResponse again = Get("/waveform/" + file);
  EXPECT_FALSE(again.pending);
  EXPECT_EQ(again.body, first.body);

  // Written in place and not through Add, so the message was still added as 40 s long; the 3.000
  // below has to come from the file.
  ASSERT_EQ(WriteWav(box_.PathOf(file), Pcm16(8000, std::vector<std::int16_t>(8000 * 3, 3000))), 0);
  HttpResponse changed = Get("/waveform/" + file);
  ASSERT_TRUE(changed.pending);
  Finish(changed);
  EXPECT_NE(changed.body.find("data-seconds=\"3.000\""), std::string::npos);
}

TEST_F(WebRoutesTest, ChangesOfStateReachTheIndex) {
  const std::string older = "20261223-170512_5550101.wav", newer = "20261223-180000_5550102.wav";
  const auto list = [&] { return nlohmann::json::parse(Get("/api/messages").body); };
  const auto before = list();
  ASSERT_EQ(before["messages"].size(), 2u);
  EXPECT_EQ(before["messages"][0]["file"], newer);  // newest first

  const std::vector<std::pair<std::string, std::string>> page = {{"origin", "http://127.0.0.1:8080"},
                                                                 {"x-corvane-token", token_}};
  // Cookie and token are good and the origin alone is foreign. The states checked below show that
  // this request left no line in the index.
  EXPECT_EQ(Send("POST", "/api/save/" + older, {{"origin", "http://evil.example"}, {"x-corvane-token", token_}}).status, 403);
  EXPECT_EQ(Send("POST", "/api/save/stray.wav", page).status, 404);
  EXPECT_EQ(Send("POST", "/api/save/" + older, page).status, 200);
  EXPECT_EQ(States(older), (std::vector<std::string>{"new", "saved"}));
  EXPECT_EQ(Send("POST", "/api/delete/" + newer, page).status, 200);
  EXPECT_EQ(States(newer), (std::vector<std::string>{"new", "deleted", "removed"}));
  EXPECT_FALSE(fs::exists(box_.PathOf(newer)));
  EXPECT_EQ(Get("/audio/" + newer).status, 404);

  const auto after = list();
  EXPECT_NE(after["version"], before["version"]);
  ASSERT_EQ(after["messages"].size(), 1u);
  EXPECT_EQ(after["messages"][0]["state"], "saved");
}

TEST_F(WebRoutesTest, ARemoteClientLogsInFirst) {
  // Send would otherwise add the cookie SetUp got as a local client, and this test needs a client
  // without a session.
  cookie_.clear();
  const std::vector<std::pair<std::string, std::string>> form = {{"origin", "http://127.0.0.1:8080"}};
  const HttpResponse page = Send("GET", "/", {}, false);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("name=\"password\""), std::string::npos);
  EXPECT_TRUE(HeaderOf(page, "Set-Cookie").empty());
  EXPECT_EQ(Send("GET", "/api/messages", {}, false).status, 401);
  HttpRequest login;
  login.method = "POST";
  login.path = "/login";
  login.headers = {{"host", "127.0.0.1:8080"}, {"origin", "http://127.0.0.1:8080"}};
  login.body = "password=nope";
  EXPECT_EQ(router_.Route(login).status, 403);
  login.body = "password=pw";
  const HttpResponse in = router_.Route(login);
  EXPECT_EQ(in.status, 303);
  const std::string cookie = HeaderOf(in, "Set-Cookie");
  cookie_ = cookie.substr(0, cookie.find(';'));
  // This request got 401 before; the new cookie is what makes the difference.
  EXPECT_EQ(Send("GET", "/api/messages", {}, false).status, 200);
}

}  // namespace
}  // namespace corvane::tools::am
