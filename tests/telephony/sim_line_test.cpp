// Calls on the simulated line, driven from the far end and by the host, as
// the service reports them.
#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sim_audio.h"
#include "corvane/platform/sim_telephony.h"
#include "corvane/platform/tapi.h"
#include "corvane/platform/wave_device.h"
#include "corvane/testing/reset.h"
#include "support/platform_fixture.h"
#include "tests/telephony/tapi_recorder.h"

namespace {

using namespace std::chrono_literals;

using namespace corvane::platform;
using corvane::testing::TapiMessage;
using corvane::testing::TapiRecorder;

// Follows calls on the simulated line from both ends: FarEnd plays the remote party, the line
// functions play the host, and the recorder shows what the service reported. SetUp opens a session
// and an owning line on device 0, and Offer brings in a call and returns its handle. Requests such
// as answer, drop or hold return a positive number at once, while the reply and the new state
// arrive when RunFor runs the loop. Tests therefore alternate between acting, letting time pass
// and reading the recorded messages.
class SimLine : public corvane::testing::PlatformTest {
 protected:
  // Ring messages are requested here because lines get none unless they ask. Tests that replace
  // the platform can't go on using this session and open their own.
  void SetUp() override {
    PlatformTest::SetUp();
    app = NewSession("host");
    line = OpenLine(app, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE, LINEDEVSTATE_RINGING);
  }
  // The name matters beyond logging: lineHandoff can look for its target session by it.
  HLINEAPP NewSession(const char* name) {
    HLINEAPP a = 0;
    DWORD n = 0;
    EXPECT_EQ(lineInitialize(&a, 0, TapiRecorder::Callback, name, &n), 0);
    return a;
  }
  // Sets the status mask right after opening, so passing 0 for the states gives a line that
  // receives no ring messages.
  HLINE OpenLine(HLINEAPP a, DWORD privilege, DWORD media, DWORD states) {
    HLINE l = 0;
    EXPECT_EQ(lineOpen(a, 0, &l, TAPI_VERSION_1_4, 0, 1, privilege, media, nullptr), 0);
    EXPECT_EQ(lineSetStatusMessages(l, states, 0), 0);
    return l;
  }
  // Offers a call now and returns the host's handle on it.
  HCALL Offer(const sim::CallerInfo& caller = {LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, "5550100", "Ada"}) {
    far.OfferCall(Clock::Now(), caller);
    // The offer is due now, but its message is delivered only while the loop runs.
    RunFor(1ms);
    auto states = recorder.Of(LINE_CALLSTATE);
    // Takes the newest call state message of any session. With a second session open this may be
    // that session's handle, so such tests must make sure whose handle they hold. Zero means that
    // no message came.
    return states.empty() ? 0 : states.back().hDevice;
  }
  // Filters by handle, since the recorder gathers the messages of every session in one list. The
  // result covers what was recorded since the list was last cleared, in order of arrival.
  std::vector<DWORD> States(HCALL call) const {
    std::vector<DWORD> out;
    for (auto& m : recorder.Of(LINE_CALLSTATE))
      if (m.hDevice == call) out.push_back(m.p1);
    return out;
  }

  TapiRecorder recorder;
  sim::FarEnd far{0};
  HLINEAPP app = 0;
  HLINE line = 0;
};

TEST_F(SimLine, IncomingCallWithCallerIdAndCountedRings) {
  HCALL call = Offer();
  ASSERT_NE(call, 0u);
  auto& all = TapiRecorder::Messages();
  // Offering the call gives exactly two messages, the state first and then the caller's identity.
  // No ring has been scheduled yet.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].msg, LINE_CALLSTATE);
  EXPECT_EQ(all[1].msg, LINE_CALLINFO);
  EXPECT_EQ(all[1].p1, LINECALLINFOSTATE_CALLERID);

  struct {
    LINECALLINFO fixed;
    char area[2001];
  } info{};
  // 296 bytes of fixed part and 2001 of area make 2297. The caller's strings go into the area and
  // are found by offsets from the start of the record.
  info.fixed.dwTotalSize = 2297;
  ASSERT_EQ(lineGetCallInfo(call, &info.fixed), 0);
  EXPECT_EQ(info.fixed.dwCallerIDFlags, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME);
  EXPECT_STREQ(reinterpret_cast<char*>(&info) + info.fixed.dwCallerIDOffset, "5550100");
  EXPECT_STREQ(reinterpret_cast<char*>(&info) + info.fixed.dwCallerIDNameOffset, "Ada");
  EXPECT_EQ(info.fixed.hLine, line);
  EXPECT_EQ(info.fixed.dwOrigin, LINECALLORIGIN_EXTERNAL);
  EXPECT_EQ(info.fixed.dwNumOwners, 1u);
  LINECALLINFO small{};
  small.dwTotalSize = sizeof(LINECALLINFO) - 1;
  EXPECT_EQ(lineGetCallInfo(call, &small), LINEERR_STRUCTURETOOSMALL);

  // The rings fall at 1, 2 and 3 seconds from now, so the four seconds below take in all three.
  for (int i = 0; i < 3; ++i) far.Ring(Clock::Now() + (i + 1) * 1s);
  RunFor(4s);
  auto rings = recorder.Of(LINE_LINEDEVSTATE);
  ASSERT_EQ(rings.size(), 3u);
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(rings[i].p1, LINEDEVSTATE_RINGING);
    // The third parameter is a running count within the call, here 1, 2 and 3, so a host needn't
    // count rings itself.
    EXPECT_EQ(rings[i].p3, i + 1) << "the service counts the rings";
  }
  far.HangUp(Clock::Now());
  RunFor(1ms);
  // The call was never answered, so it goes straight from offering to disconnected.
  EXPECT_EQ(States(call), (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_DISCONNECTED}));
  EXPECT_EQ(recorder.Of(LINE_CALLSTATE).back().p2, LINEDISCONNECTMODE_NORMAL);
}

// Both sessions have the device open, yet one ring gives one message, because the second line was
// opened with an empty status mask.
TEST_F(SimLine, RingsOnlyForLinesThatAskedForThem) {
  HLINE quiet = OpenLine(NewSession("quiet"), LINECALLPRIVILEGE_MONITOR, 0, 0);
  Offer();
  far.Ring(Clock::Now());
  RunFor(1ms);
  auto rings = recorder.Of(LINE_LINEDEVSTATE);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].hDevice, line);
  EXPECT_NE(rings[0].hDevice, quiet);
}

TEST_F(SimLine, AnswerReturnsARequestAndRepliesLater) {
  HCALL call = Offer();
  // Drops the offering messages, so that States below lists just what the answer causes.
  TapiRecorder::Messages().clear();
  LONG request = lineAnswer(call, nullptr, 0);
  // A positive result is a request number and means accepted, not done. Errors are negative and
  // come back at once, with no reply to follow.
  ASSERT_GT(request, 0);
  EXPECT_TRUE(TapiRecorder::Messages().empty()) << "nothing is delivered inside the call";
  RunFor(100ms);
  auto replies = recorder.Of(LINE_REPLY);
  ASSERT_EQ(replies.size(), 1u);
  // The reply repeats the request number, which is how a host matches it to its call. The second
  // parameter is the outcome, zero for success.
  EXPECT_EQ(replies[0].p1, static_cast<DWORD>(request));
  EXPECT_EQ(replies[0].p2, 0u);
  EXPECT_EQ(States(call), std::vector<DWORD>{LINECALLSTATE_CONNECTED});
  EXPECT_TRUE(sim::FarEnd(0).AudioConnected());

  // The call is already connected, so a second answer is refused directly.
  EXPECT_EQ(lineAnswer(call, nullptr, 0), LINEERR_INVALCALLSTATE);
  far.HangUp(Clock::Now());
  RunFor(1ms);
  EXPECT_FALSE(sim::FarEnd(0).AudioConnected());
  // The far end's hang-up leaves the call disconnected but still allocated. The owner has to drop
  // it, wait until it is idle and then deallocate it; only after that is the handle invalid.
  EXPECT_EQ(lineDeallocateCall(call), LINEERR_INVALCALLSTATE) << "the owner drops the call first";
  ASSERT_GT(lineDrop(call, nullptr, 0), 0);
  RunFor(100ms);
  EXPECT_EQ(States(call).back(), LINECALLSTATE_IDLE);
  EXPECT_EQ(lineDeallocateCall(call), 0);
  EXPECT_EQ(lineDrop(call, nullptr, 0), LINEERR_INVALCALLHANDLE);
}

TEST_F(SimLine, OutgoingCallGoesThroughItsCourse) {
  HCALL call = 0;
  LONG request = lineMakeCall(line, &call, "5550199", 0, nullptr);
  ASSERT_GT(request, 0);
  // The service keeps the address of this variable and writes to it later, so it must outlive the
  // request.
  EXPECT_EQ(call, 0u) << "the handle arrives with the reply";
  RunFor(50ms);
  ASSERT_EQ(recorder.Of(LINE_REPLY).size(), 1u);
  EXPECT_EQ(recorder.Of(LINE_REPLY)[0].p1, static_cast<DWORD>(request));
  ASSERT_NE(call, 0u);
  // Long enough for the automatic course of the simulated call to reach its end.
  RunFor(2s);
  EXPECT_EQ(States(call), (std::vector<DWORD>{LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING,
                                              LINECALLSTATE_PROCEEDING, LINECALLSTATE_CONNECTED}));
  EXPECT_EQ(far.DialedNumber(), "5550199");
  EXPECT_TRUE(sim::FarEnd(0).AudioConnected());
}

TEST_F(SimLine, RefusedOutgoingCalls) {
  struct Case {
    sim::SimOutgoingCourse::Outcome outcome;
    DWORD lastState;
    DWORD mode;
  } cases[] = {{sim::SimOutgoingCourse::Outcome::kBusy, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION},
               {sim::SimOutgoingCourse::Outcome::kReject, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_REJECT}};
  // Each pass starts from a reset platform, which ends the fixture's session and line as well.
  // That is why a session is opened inside the loop and the recorded messages are cleared.
  for (const Case& c : cases) {
    ResetPlatform();
    sim::SimTelephonyConfig config;
    config.lines[0].outgoing.outcome = c.outcome;
    sim::ConfigureSimTelephony(config);
    TapiRecorder::Messages().clear();
    HLINE l = OpenLine(NewSession("host"), LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_AUTOMATEDVOICE, 0);
    HCALL call = 0;
    ASSERT_GT(lineMakeCall(l, &call, "1", 0, nullptr), 0);
    RunFor(2s);
    ASSERT_FALSE(States(call).empty());
    EXPECT_EQ(States(call).back(), c.lastState);
    // The meaning of the second parameter depends on the state: a busy mode with BUSY, a
    // disconnect mode with DISCONNECTED.
    EXPECT_EQ(recorder.Of(LINE_CALLSTATE).back().p2, c.mode);
  }
}

TEST_F(SimLine, ScriptedFarEndDrivesAnOutgoingCall) {
  sim::SimTelephonyConfig config;
  // Switches off the built-in course, so the call advances only as the far end's script tells it
  // to.
  config.lines[0].outgoing.automatic = false;
  sim::ConfigureSimTelephony(config);
  std::string dialed;
  // Runs while the loop handles the call, so the two times count from the moment the far end sees
  // it. The later one, 500 ms, fits well into the second that follows.
  far.OnOutgoingCall([&](sim::FarCallId id, const std::string& number) {
    dialed = number;
    far.Proceeding(Clock::Now() + 100ms, id);
    far.Answer(Clock::Now() + 500ms, id);
  });
  HCALL call = 0;
  ASSERT_GT(lineMakeCall(line, &call, "777", 0, nullptr), 0);
  RunFor(1s);
  EXPECT_EQ(dialed, "777");
  // There is no DIALING state here, unlike in the automatic course: the script reports proceeding
  // and then answers.
  EXPECT_EQ(States(call), (std::vector<DWORD>{LINECALLSTATE_DIALTONE, LINECALLSTATE_PROCEEDING,
                                              LINECALLSTATE_CONNECTED}));
}

TEST_F(SimLine, ClosingTheSessionCancelsTheReplyAndTheHandleWrite) {
  // Allocated on the heap so that it can be freed while the request is pending. A late write would
  // then hit freed memory, which a memory checker can catch.
  auto* call = new HCALL(0);
  ASSERT_GT(lineMakeCall(line, call, "1", 0, nullptr), 0);
  // No time passes between the request and this shutdown, so the reply is still outstanding and
  // has to be cancelled.
  ASSERT_EQ(lineShutdown(app), 0);
  delete call;  // the service must not write here any more
  RunFor(2s);
  EXPECT_TRUE(recorder.Of(LINE_REPLY).empty());
  EXPECT_TRUE(recorder.Of(LINE_CALLSTATE).empty());
}

TEST_F(SimLine, MonitoredDigitsReachOnlyMonitoringHandles) {
  HCALL call = Offer();
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  RunFor(100ms);
  // Pressed before monitoring starts. The digit is neither reported now nor kept for later, since
  // the list below begins with 5.
  far.PressDigit(Clock::Now(), '1');
  RunFor(200ms);
  EXPECT_TRUE(recorder.Of(LINE_MONITORDIGITS).empty());
  ASSERT_EQ(lineMonitorDigits(call, LINEDIGITMODE_DTMF), 0);
  // The two digits are 200 ms apart, so one second is enough for both.
  far.PressDigits(Clock::Now(), "5#", 200ms);
  RunFor(1s);
  auto digits = recorder.Of(LINE_MONITORDIGITS);
  ASSERT_EQ(digits.size(), 2u) << "DTMF only, not the tone ends";
  EXPECT_EQ(digits[0].p1, static_cast<DWORD>('5'));
  EXPECT_EQ(digits[1].p1, static_cast<DWORD>('#'));
  EXPECT_EQ(digits[0].p2, LINEDIGITMODE_DTMF);
  // Asking for pulse digits is refused by the call itself, not answered with silence.
  EXPECT_EQ(lineMonitorDigits(call, LINEDIGITMODE_PULSE), LINEERR_INVALDIGITMODE);
}

TEST_F(SimLine, GeneratedDigitsReachTheFarEndOneByOne) {
  HCALL call = Offer();
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  RunFor(100ms);
  std::vector<std::pair<char, TimePoint>> received;
  far.OnDigitReceived([&](sim::FarCallId, char d) { received.emplace_back(d, Clock::Now()); });
  const TimePoint start = Clock::Now();
  ASSERT_EQ(lineGenerateDigits(call, LINEDIGITMODE_DTMF, "12#", 50), 0);
  RunFor(1s);
  ASSERT_EQ(received.size(), 3u);
  // A digit counts as received when its 50 ms tone ends. Each further digit adds 100 ms, so the
  // arrivals are at 50, 150 and 250 ms.
  EXPECT_EQ(received[0], std::make_pair('1', start + 50ms));
  EXPECT_EQ(received[2], std::make_pair('#', start + 250ms));
  EXPECT_EQ(far.ReceivedDigits(), "12#");
  auto done = recorder.Of(LINE_GENERATE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].p1, LINEGENERATETERM_DONE);
  // The completion message may not come before the last digit has reached the far end.
  EXPECT_GE(done[0].at, received.back().second);

  ASSERT_EQ(lineGenerateDigits(call, LINEDIGITMODE_DTMF, "999", 50), 0);
  // No time passes after the line above, so not one 9 gets through: the far end's digits go from
  // "12#" to "12#4".
  ASSERT_EQ(lineGenerateDigits(call, LINEDIGITMODE_DTMF, "4", 50), 0);
  RunFor(1s);
  done = recorder.Of(LINE_GENERATE);
  // The list keeps the message of the first generation, so the cancelled one is at index 1 and its
  // successor at index 2.
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[1].p1, LINEGENERATETERM_CANCEL) << "a new generation cancels the running one";
  EXPECT_EQ(done[2].p1, LINEGENERATETERM_DONE);
  EXPECT_EQ(far.ReceivedDigits(), "12#4");
  // One invalid character refuses the whole string, including the valid digits before it.
  EXPECT_EQ(lineGenerateDigits(call, LINEDIGITMODE_DTMF, "12x", 0), LINEERR_INVALDIGITS);
  EXPECT_EQ(lineGenerateDigits(call, LINEDIGITMODE_PULSE, "1", 0), LINEERR_INVALDIGITMODE);
}

TEST_F(SimLine, MonitorsSeeTheCallButCannotControlIt) {
  HLINE watcher = OpenLine(NewSession("watcher"), LINECALLPRIVILEGE_MONITOR, 0, 0);
  // The returned handle is ignored, because with two sessions it could belong to either one.
  Offer();
  HCALL monitored = 0;
  // The third parameter names the privilege the receiver has on the call, which tells the
  // monitor's handle from the owner's.
  for (auto& m : recorder.Of(LINE_CALLSTATE))
    if (m.p3 == LINECALLPRIVILEGE_MONITOR) monitored = m.hDevice;
  ASSERT_NE(monitored, 0u);
  EXPECT_EQ(lineAnswer(monitored, nullptr, 0), LINEERR_NOTOWNER);
  // A monitor may let go of its handle while the call is still being offered. An owner has to drop
  // the call first.
  EXPECT_EQ(lineDeallocateCall(monitored), 0);
  (void)watcher;
}

TEST_F(SimLine, HandoffFindsAnotherSessionForTheMediaMode) {
  HLINEAPP faxApp = NewSession("faxer");
  // Despite the session's name this line is open for the unknown media mode, not for fax, and the
  // results below depend on that.
  HLINE fax = OpenLine(faxApp, LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_UNKNOWN, 0);
  HCALL call = Offer();
  ASSERT_NE(call, 0u);
  // The caller's own line is the one open for automated voice, so the search ends at the session
  // that asked.
  EXPECT_EQ(lineHandoff(call, nullptr, LINEMEDIAMODE_AUTOMATEDVOICE), LINEERR_TARGETSELF);
  // No open line takes fax calls, so there is nobody to hand the call to.
  EXPECT_EQ(lineHandoff(call, nullptr, LINEMEDIAMODE_G3FAX), LINEERR_TARGETNOTFOUND);
  EXPECT_EQ(lineHandoff(call, nullptr, LINEMEDIAMODE_UNKNOWN), 0);
  // With a name given, the media mode is passed as 0 and plays no part in the search. The caller
  // can hand off again because the earlier handoff did not take its own ownership away.
  EXPECT_EQ(lineHandoff(call, "FAXER", 0), 0) << "by application name, any case";
  EXPECT_EQ(lineHandoff(call, "host", 0), LINEERR_TARGETSELF);
  // A search by media mode accepts a single mode, so a combination fails even though one of its
  // bits has a taker.
  EXPECT_EQ(lineHandoff(call, nullptr, LINEMEDIAMODE_UNKNOWN | LINEMEDIAMODE_G3FAX), LINEERR_INVALMEDIAMODE);
  RunFor(1ms);
  auto states = recorder.Of(LINE_CALLSTATE);
  ASSERT_FALSE(states.empty());
  const TapiMessage& handed = states.back();
  // The target gets a handle of its own for the same call, already as owner and in the offering
  // state.
  EXPECT_NE(handed.hDevice, call);
  EXPECT_EQ(handed.p1, LINECALLSTATE_OFFERING);
  EXPECT_EQ(handed.p3, LINECALLPRIVILEGE_OWNER);
  EXPECT_GT(lineAnswer(handed.hDevice, nullptr, 0), 0) << "the target owns the call";
  (void)fax;
}

TEST_F(SimLine, TerminalAndPrivilegeRequests) {
  HCALL call = Offer();
  LONG request = lineSetTerminal(line, 0, call, LINECALLSELECT_LINE, LINETERMMODE_MEDIABIDIRECT, 2, 1);
  ASSERT_GT(request, 0);
  RunFor(100ms);
  ASSERT_EQ(recorder.Of(LINE_REPLY).size(), 1u);
  EXPECT_EQ(recorder.Of(LINE_REPLY)[0].p1, static_cast<DWORD>(request));
  // The three refusals change the terminal mode, the terminal id and the selector in turn.
  // Terminal 2 was accepted above, and 3 is already out of range.
  EXPECT_EQ(lineSetTerminal(line, 0, call, LINECALLSELECT_LINE, 0, 2, 1), LINEERR_INVALTERMINALMODE);
  EXPECT_EQ(lineSetTerminal(line, 0, call, LINECALLSELECT_LINE, 1, 3, 1), LINEERR_INVALTERMINALID);
  EXPECT_EQ(lineSetTerminal(line, 0, call, 8, 1, 0, 1), LINEERR_INVALCALLSELECT);
  EXPECT_EQ(lineSetCallPrivilege(call, LINECALLPRIVILEGE_NONE), LINEERR_INVALCALLPRIVILEGE);
  // Giving up ownership takes effect at once, without a reply: the next answer is refused. The
  // same handle can also take ownership back, after which answering works.
  EXPECT_EQ(lineSetCallPrivilege(call, LINECALLPRIVILEGE_MONITOR), 0);
  EXPECT_EQ(lineAnswer(call, nullptr, 0), LINEERR_NOTOWNER);
  EXPECT_EQ(lineSetCallPrivilege(call, LINECALLPRIVILEGE_OWNER), 0);
  EXPECT_GT(lineAnswer(call, nullptr, 0), 0);
}

TEST_F(SimLine, HoldAndUnhold) {
  HCALL call = Offer();
  ASSERT_GT(lineAnswer(call, nullptr, 0), 0);
  RunFor(100ms);
  // The call is connected but not held, so there is nothing to resume.
  EXPECT_EQ(lineUnhold(call), LINEERR_INVALCALLSTATE);
  ASSERT_GT(lineHold(call), 0);
  RunFor(100ms);
  // Holding cuts the audio path but keeps the call, and unholding restores both the sound and the
  // connected state.
  EXPECT_FALSE(sim::FarEnd(0).AudioConnected());
  ASSERT_GT(lineUnhold(call), 0);
  RunFor(100ms);
  EXPECT_EQ(States(call), (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED,
                                              LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED}));
  EXPECT_TRUE(sim::FarEnd(0).AudioConnected());
}

TEST_F(SimLine, PhoneHookSwitchIsReportedAsPhoneState) {
  HPHONEAPP papp = 0;
  DWORD n = 0;
  ASSERT_EQ(phoneInitialize(&papp, 0, TapiRecorder::Callback, "", &n), 0);
  HPHONE phone = 0, other = 0;
  ASSERT_EQ(phoneOpen(papp, 0, &phone, TAPI_VERSION_1_4, 0, 9, PHONEPRIVILEGE_OWNER), 0);
  // A phone can have one owner at a time, but a monitor may open it alongside.
  EXPECT_EQ(phoneOpen(papp, 0, &other, TAPI_VERSION_1_4, 0, 9, PHONEPRIVILEGE_OWNER), PHONEERR_INUSE);
  ASSERT_EQ(phoneOpen(papp, 0, &other, TAPI_VERSION_1_4, 0, 9, PHONEPRIVILEGE_MONITOR), 0);
  ASSERT_EQ(phoneSetStatusMessages(phone, PHONESTATE_SPEAKERHOOKSWITCH, 0, 0), 0);
  // These three requests are refused at once for different reasons: the caller is a monitor, the
  // phone has no such device, and the handset exists but doesn't take this mode. None of them
  // leaves a message, as the count below shows.
  EXPECT_EQ(phoneSetHookSwitch(other, PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_MICSPEAKER),
            PHONEERR_NOTOWNER);
  EXPECT_EQ(phoneSetHookSwitch(phone, PHONEHOOKSWITCHDEV_HEADSET, PHONEHOOKSWITCHMODE_MIC),
            PHONEERR_INVALHOOKSWITCHDEV);
  EXPECT_EQ(phoneSetHookSwitch(phone, PHONEHOOKSWITCHDEV_HANDSET, PHONEHOOKSWITCHMODE_MIC),
            PHONEERR_INVALHOOKSWITCHMODE);
  LONG request = phoneSetHookSwitch(phone, PHONEHOOKSWITCHDEV_SPEAKER, PHONEHOOKSWITCHMODE_MICSPEAKER);
  ASSERT_GT(request, 0);
  RunFor(100ms);
  auto& all = TapiRecorder::Messages();
  // One request gives two messages, the reply and then the state change, both for the owner's
  // handle.
  ASSERT_EQ(all.size(), 2u) << "the monitor asked for no states";
  EXPECT_EQ(all[0].msg, PHONE_REPLY);
  EXPECT_EQ(all[0].p1, static_cast<DWORD>(request));
  EXPECT_EQ(all[1].msg, PHONE_STATE);
  EXPECT_EQ(all[1].p1, PHONESTATE_SPEAKERHOOKSWITCH);
  EXPECT_EQ(all[1].p2, PHONEHOOKSWITCHMODE_MICSPEAKER);
  EXPECT_EQ(all[1].instance, 9u);
  DWORD offHook = 0;
  ASSERT_EQ(phoneGetHookSwitch(phone, &offHook), 0);
  // The result names the devices that are off the hook, here just the speaker.
  EXPECT_EQ(offHook, PHONEHOOKSWITCHDEV_SPEAKER);
  EXPECT_EQ(sim::SimHookSwitchMode(0, PHONEHOOKSWITCHDEV_SPEAKER), PHONEHOOKSWITCHMODE_MICSPEAKER);
  EXPECT_EQ(phoneClose(phone), 0);
  EXPECT_EQ(phoneClose(phone), PHONEERR_INVALPHONEHANDLE);
  EXPECT_EQ(phoneShutdown(papp), 0);
  // The monitor's handle was never closed by hand; shutting down the session ended it.
  EXPECT_EQ(phoneClose(other), PHONEERR_INVALPHONEHANDLE);
}

TEST_F(SimLine, ReconfiguringDropsTheCallsOfTheOldProvider) {
  // Gives the far end an audible tone, so that recorded sound can be told from silence.
  sim::SetFarEndAudioSource(0, sim::SimAudioSource::Tone(1000, 0.5));
  HCALL old = Offer();
  ASSERT_GT(lineAnswer(old, nullptr, 0), 0);
  RunFor(100ms);
  ASSERT_TRUE(sim::FarEnd(0).AudioConnected());
  // The old line's input, opened during the call, hears the far end...
  const WAVEFORMATEX format = sim::LineAudioFormat();
  HWAVEIN in = 0;
  ASSERT_EQ(waveInOpen(&in, 1, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  std::vector<std::uint8_t> heard(160, 0xEE);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<char*>(heard.data());
  header.dwBufferLength = static_cast<DWORD>(heard.size());
  // Fills the buffer with 0xEE first, a value that is not silence, so old contents can't pass for
  // a fresh recording. The 20 ms must fill all 160 bytes, which is 8000 bytes a second.
  auto record = [&] {
    std::fill(heard.begin(), heard.end(), 0xEE);
    ASSERT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    RunFor(20ms);
    ASSERT_EQ(header.dwBytesRecorded, heard.size());
    ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
  };
  record();
  EXPECT_NE(heard, std::vector<std::uint8_t>(heard.size(), 0));
  // Replaces the provider in the middle of the call. The line and the wave input stay open, but
  // the call and its audio end.
  sim::ConfigureSimTelephony(sim::SimTelephonyConfig{});
  EXPECT_FALSE(sim::FarEnd(0).AudioConnected());
  // ...and only silence once its provider is gone.
  record();
  EXPECT_EQ(heard, std::vector<std::uint8_t>(heard.size(), 0));
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  EXPECT_EQ(lineDrop(old, nullptr, 0), LINEERR_INVALCALLHANDLE);
  HCALL fresh = Offer();
  ASSERT_NE(fresh, 0u);
  // The new call gets a different handle, so a host still holding the old one can't reach the new
  // call by mistake.
  EXPECT_NE(fresh, old);
  EXPECT_GT(lineAnswer(fresh, nullptr, 0), 0) << "the open line carries on with the new provider";
}

}  // namespace
