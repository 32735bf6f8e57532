// The message-summary body and the answer to a new SUBSCRIBE, without
// sockets.
#include <gtest/gtest.h>

#include "platform/sip/message_summary.h"

namespace {

namespace sip = corvane::platform::sip;

// MessageSummaryBody takes the counts as {new, saved} and prints them as new/saved, so {2, 5}
// gives 2/5. The first two checks compare the whole body, which fixes the order of the lines and
// the CRLF that closes the last one.
TEST(MessageSummary, BodySaysYesOnlyWhileAMessageIsNew) {
  EXPECT_EQ(sip::MessageSummaryBody({0, 0}, "sip:corvane@127.0.0.1"),
            "Messages-Waiting: no\r\nMessage-Account: sip:corvane@127.0.0.1\r\nVoice-Message: 0/0\r\n");
  EXPECT_EQ(sip::MessageSummaryBody({2, 5}, "sip:a@b"),
            "Messages-Waiting: yes\r\nMessage-Account: sip:a@b\r\nVoice-Message: 2/5\r\n");
  // Saved messages alone light nothing.
  EXPECT_EQ(sip::MessageSummaryBody({0, 7}, "sip:a@b").rfind("Messages-Waiting: no\r\n", 0), 0u);
}

// A registrar URI, when there is one, supplies the host, and its scheme, port and parameters are
// cut away. With an empty registrar the third argument, the line's own address, is used instead.
TEST(MessageSummary, AccountIsTheRegistrarsHostOrTheLinesAddress) {
  EXPECT_EQ(sip::MessageAccountUri("ada", "", "127.0.0.7"), "sip:ada@127.0.0.7");
  // A bare IPv6 address needs brackets in a SIP URI, or its colons would read as the start of a
  // port.
  EXPECT_EQ(sip::MessageAccountUri("ada", "", "2001:db8::7"), "sip:ada@[2001:db8::7]");
  EXPECT_EQ(sip::MessageAccountUri("ada", "sip:pbx.example:5070", "127.0.0.7"), "sip:ada@pbx.example");
  // The host ends at the closing bracket here. Cutting at the first colon, as would do for
  // pbx.example:5070, would leave just [2001.
  EXPECT_EQ(sip::MessageAccountUri("ada", "sip:[2001:db8::1]:5070", "127.0.0.7"), "sip:ada@[2001:db8::1]");
  EXPECT_EQ(sip::MessageAccountUri("ada", "sip:pbx.example;transport=tcp", "127.0.0.7"), "sip:ada@pbx.example");
}

// The duration rows walk the limits: 59 is refused with 423, 60 is granted as asked, and 86400 is
// cut to 3600. An Expires of 0 lies under the minimum too but is granted, because it asks for the
// state once.
TEST(MessageSummary, SubscribeAnswers) {
  struct Case {
    const char* name;
    sip::SubscribeRequest request;
    std::uint16_t code;
    std::uint32_t expires;
    const char* header;  // a line the refusal carries
  } cases[] = {
      {"default duration", {"message-summary", false, 0, false, {}}, 200, 3600, ""},
      {"the case of the package is free", {"Message-Summary", true, 600, false, {}}, 200, 600, ""},
      {"the shortest", {"message-summary", true, 60, false, {}}, 200, 60, ""},
      {"capped", {"message-summary", true, 86400, false, {}}, 200, 3600, ""},
      {"a fetch", {"message-summary", true, 0, false, {}}, 200, 0, ""},
      {"too brief", {"message-summary", true, 59, false, {}}, 423, 0, "Min-Expires: 60\r\n"},
      {"another package", {"presence", true, 600, false, {}}, 489, 0, "Allow-Events: message-summary\r\n"},
      {"no Event", {"", true, 600, false, {}}, 400, 0, ""},
      {"takes the type", {"message-summary", true, 600, true, {"application/simple-message-summary"}}, 200, 600, ""},
      {"takes any application type", {"message-summary", true, 600, true, {"application/*;q=0.5"}}, 200, 600, ""},
      {"takes only others",
       {"message-summary", true, 600, true, {"application/pidf+xml", "text/plain"}},
       406,
       0,
       "Accept: application/simple-message-summary\r\n"},
  };
  sip::SubscribeRequest full{"message-summary", true, 600, false, {}, sip::kMaxSubscriptions};
  sip::SubscribeRequest roomForOne = full;
  // One below the limit must still be accepted, which together with the 503 for the full request
  // pins the exact boundary.
  --roomForOne.openSubscriptions;
  cases[0].request = roomForOne;  // the default duration, with room for one more
  // The copied request still holds 600 as its duration. With the flag cleared that number must not
  // count, and the row expects 3600.
  cases[0].request.hasExpires = false;
  const sip::SubscribeAnswer refused = sip::AnswerSubscribe(full);
  EXPECT_EQ(refused.code, 503);
  EXPECT_EQ(refused.headers, "Retry-After: 60\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sip::SubscribeAnswer a = sip::AnswerSubscribe(c.request);
    EXPECT_EQ(a.code, c.code);
    if (c.code == 200) {
      EXPECT_EQ(a.expires, c.expires);
      EXPECT_EQ(a.reason, "OK");
    } else {
      // The headers are compared whole, so the row without an Event, whose expected header is
      // empty, also checks that its 400 adds none.
      EXPECT_EQ(a.headers, c.header);
      EXPECT_FALSE(a.reason.empty());
    }
  }
}

}  // namespace
