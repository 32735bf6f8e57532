// The caller identification a SIP line reports for an INVITE: From, the
// asserted identity that overrides it, privacy and anonymous callers.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/sip/caller_id.h"

namespace {

namespace pf = corvane::platform;
using pf::sip::CallerOf;
using pf::sip::InviteRequest;
using pf::sip::NameAddress;
using pf::sip::ParseNameAddress;

// One row of the table: the request to read and exactly what the line should report for it. The
// flags are compared for equality, so a surplus bit fails a row just as a missing one does.
struct CallerCase {
  const char* what;
  InviteRequest invite;
  pf::DWORD flags;
  const char* number;
  const char* name;
};

// Fills only the three From fields and leaves the asserted identities and privacy values empty, so
// a row built with this alone tests From by itself.
InviteRequest From(const char* name, const char* user, const char* host = "127.0.0.1") {
  InviteRequest r;
  r.fromDisplayName = name;
  r.fromUser = user;
  r.fromHost = host;
  return r;
}

// Takes the request by value so that a row can wrap From(...) in place. Both lists are replaced,
// never appended to, and leaving out the last argument means a request without privacy values.
InviteRequest With(InviteRequest r, std::vector<std::string> pai, std::vector<std::string> privacy = {}) {
  r.assertedIdentities = std::move(pai);
  r.privacy = std::move(privacy);
  return r;
}

// Each row goes through CallerOf alone, with no SIP parsing before it, so the request holds just
// the fields the row sets. In the blocked rows the number and name must come back empty as well as
// the flag being set.
TEST(SipCallerId, MapsFromAssertedIdentityAndPrivacy) {
  const pf::DWORD kBoth = pf::LINECALLPARTYID_ADDRESS | pf::LINECALLPARTYID_NAME;
  // In the list row, "<sips:@nowhere>" has no user and is passed over for the tel URI, whose
  // parameters are cut; the name stays empty, since From's "x" is not mixed into an asserted
  // identity. In the last row the number's literal is in two pieces because a \x escape takes in
  // every hex digit that follows it, and the 0100 would become part of the character.
  const CallerCase cases[] = {
      {"number and name from From", From("Ada Lovelace", "5550100"), kBoth, "5550100", "Ada Lovelace"},
      {"no display name", From("", "5550100"), pf::LINECALLPARTYID_ADDRESS, "5550100", ""},
      {"a placeholder name counts as none", From("Unknown", "5550100"), pf::LINECALLPARTYID_ADDRESS, "5550100", ""},
      {"neither number nor name", From("", "", "pbx.example"), pf::LINECALLPARTYID_UNAVAIL, "", ""},
      {"asserted identity wins",
       With(From("Front Desk", "100"), {"\"Ada Lovelace\" <sip:+15550100@carrier.example;user=phone>"}), kBoth,
       "+15550100", "Ada Lovelace"},
      {"a tel URI, the first usable of a list",
       With(From("x", "100"), {"<sips:@nowhere>, <tel:+15550199;cpc=ordinary>", "<sip:200@b>"}),
       pf::LINECALLPARTYID_ADDRESS, "+15550199", ""},
      {"an unreadable asserted identity leaves From", With(From("Ada", "100"), {"garbage"}), kBoth, "100", "Ada"},
      {"Privacy: id", With(From("Ada", "5550100"), {}, {"id"}), pf::LINECALLPARTYID_BLOCKED, "", ""},
      {"Privacy: header;user", With(From("Ada", "5550100"), {}, {"header; user"}), pf::LINECALLPARTYID_BLOCKED, "",
       ""},
      {"Privacy: none", With(From("Ada", "5550100"), {}, {"none"}), kBoth, "5550100", "Ada"},
      {"privacy over an asserted identity", With(From("", ""), {"<sip:5550100@c>"}, {"id"}),
       pf::LINECALLPARTYID_BLOCKED, "", ""},
      {"anonymous From", From("Anonymous", "anonymous", "anonymous.invalid"), pf::LINECALLPARTYID_BLOCKED, "", ""},
      {"control characters dropped", From("Ada\r\nX-Evil: 1", "555\x01" "0100"), kBoth, "5550100", "AdaX-Evil: 1"},
  };
  for (const CallerCase& c : cases) {
    // The checks below are EXPECTs, so the loop goes on after a failed row and this text tells
    // which row it was.
    SCOPED_TRACE(c.what);
    const auto party = CallerOf(c.invite);
    EXPECT_EQ(party.flags, c.flags);
    EXPECT_EQ(party.number, c.number);
    EXPECT_EQ(party.name, c.name);
  }
}

TEST(SipCallerId, LongTextsAreCut) {
  const std::string longName(1000, 'n');
  // The temporary string of fives lives until the end of this whole statement, so its pointer is
  // still good while From and CallerOf run.
  const auto party = CallerOf(From(longName.c_str(), std::string(500, '5').c_str()));
  // Both inputs are longer than the limit, and the result must be exactly the limit: a long text
  // is shortened, not rejected or emptied.
  EXPECT_EQ(party.name.size(), pf::sip::kMaxPartyText);
  EXPECT_EQ(party.number.size(), pf::sip::kMaxPartyText);
}

// One NameAddress serves all the calls, so a field left over from an earlier parse would show up
// in a later check.
TEST(SipCallerId, ReadsNameAddresses) {
  NameAddress a;
  // The quoted name holds escaped quotes, which must come out without their backslashes. Of
  // "ada:secret" only the part before the colon is the user, and ";transport=udp" must not end up
  // in the host.
  ASSERT_TRUE(ParseNameAddress(R"("Ada \"The Countess\" L" <sip:ada:secret@example.org;transport=udp>)", a));
  EXPECT_EQ(a.displayName, "Ada \"The Countess\" L");
  EXPECT_EQ(a.user, "ada");
  EXPECT_EQ(a.host, "example.org");
  // A bare URI without angle brackets; the "?Subject=x" after the host is a URI header and does
  // not stop it from being read.
  ASSERT_TRUE(ParseNameAddress("sip:5550100@127.0.0.2?Subject=x", a));
  EXPECT_EQ(a.user, "5550100");
  // The previous parse left Ada's name in the same object, so this also shows that a successful
  // parse clears a name the new text does not have.
  EXPECT_EQ(a.displayName, "");
  EXPECT_FALSE(ParseNameAddress("\"Ada\" <sip:ada@example.org", a)) << "no closing bracket";
  EXPECT_FALSE(ParseNameAddress("<mailto:ada@example.org>", a));
  EXPECT_FALSE(ParseNameAddress("", a));
}

}  // namespace

namespace {

namespace pf = corvane::platform;
using pf::sip::CallerOf;
using pf::sip::InviteRequest;

// Reads a whole seed file as bytes; binary mode keeps the CRLF line ends as they are. A file that
// cannot be opened gives an empty string and no error here.
std::string Seed(const char* name) {
  std::ifstream in(std::string(CORVANE_SIP_SEEDS) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The line reads what the stack parsed of real requests (the fuzz seeds).
TEST(SipInviteReading, RequestsReadAsTheLineReadsThem) {
  InviteRequest r;
  const std::string plain = Seed("invite_sdp.sip");
  // An ASSERT, because everything below reads fields that only a successful read fills.
  ASSERT_TRUE(pf::sip::ReadInvite(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), r));
  EXPECT_EQ(r.fromDisplayName, "Ada Lovelace");
  EXPECT_EQ(r.fromUser, "5550100");
  EXPECT_TRUE(r.sdpBody);
  // rfind with position 0 can match only at the very start, so this is a prefix test: the body
  // begins with the SDP version line, with no header text left in front.
  EXPECT_EQ(r.body.rfind("v=0\r\n", 0), 0u);
  EXPECT_EQ(CallerOf(r).name, "Ada Lovelace");

  InviteRequest p;
  const std::string privacy = Seed("invite_pai_privacy.sip");
  ASSERT_TRUE(pf::sip::ReadInvite(reinterpret_cast<const std::uint8_t*>(privacy.data()), privacy.size(), p));
  // The stack hands a comma list over as one value each.
  ASSERT_EQ(p.assertedIdentities.size(), 2u);
  // Safe to index only because the size was asserted just before.
  EXPECT_EQ(p.assertedIdentities[1], "<tel:+15550123>");
  // The header's value arrives as one string with its semicolon. Splitting it is left to CallerOf,
  // which the blocked flag on the next line depends on.
  EXPECT_EQ(p.privacy, std::vector<std::string>{"id;header"});
  EXPECT_EQ(CallerOf(p).flags, pf::LINECALLPARTYID_BLOCKED);

  InviteRequest g;
  // A method with no request URI, no version and no headers, so there is nothing to build a call
  // from.
  const std::string garbage = "INVITE\r\n\r\n";
  EXPECT_FALSE(pf::sip::ReadInvite(reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size(), g));
}

}  // namespace
