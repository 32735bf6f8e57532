// A caller that plays sipp's G.711 A-law capture and an RFC 4733 digit:
// the host sees the call's events in order with the digit, and records
// from the line's input exactly the capture's audio.
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "corvane/platform/wave_device.h"
#include "platform/acm/sample_codec.h"
#include "platform/wavedev/wave_format.h"
#include "tests/ctapi/ctapi_fixture.h"
#include "tests/sip/sip_line_fixture.h"
#include "tests/sip/sipp_peer.h"

namespace corvane::platform::sip {
// The transport as test names and messages show it.
void PrintTo(SipTransport t, std::ostream* out) { *out << (t == SipTransport::kTcp ? "TCP" : "UDP"); }
}  // namespace corvane::platform::sip

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::DEVICECLASS;
using corvane::testing::Log;
using corvane::testing::RunLoopUntil;
using corvane::testing::SippPeer;

constexpr const char* kCapture = "/usr/share/sip-tester/g711a.pcap";
constexpr std::size_t kPacketSamples = 240;  // the capture's packets are 30 ms
// The recording's match with a decode of the capture, as a normalised
// correlation of each 0.7 s window: G.711 decodes exactly, so anything
// lost or changed shows.
constexpr double kMinCorrelation = 0.99;

// The A-law payloads of a classic pcap file of Ethernet frames, decoded.
std::vector<std::int16_t> DecodeCapture(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> out;
  if (d.size() < 24) return out;
  const std::int16_t* alaw = pf::acm::ALawToLinearTable();
  auto u32 = [&](std::size_t at) { return std::uint32_t(d[at]) | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24; };
  for (std::size_t at = 24; at + 16 <= d.size();) {
    const std::size_t len = u32(at + 8);
    const std::size_t frame = at + 16;
    at = frame + len;
    if (at > d.size() || len < 14 + 20 + 8 + 12) break;
    const std::size_t ip = frame + 14;
    const std::size_t rtp = ip + (d[ip] & 0x0F) * 4 + 8;
    if ((d[rtp + 1] & 0x7F) != 8) continue;
    for (std::size_t i = rtp + 12; i < at; ++i) out.push_back(alaw[d[i]]);
  }
  return out;
}

double Correlation(const std::int16_t* a, const std::int16_t* b, std::size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Over UDP and over TCP: the signalling's transport leaves the media as it is.
class SipCapture : public corvane::testing::SipLineTest,
                   public ::testing::WithParamInterface<pf::sip::SipTransport> {
 protected:
  SipCapture() { config.accounts[0].transport = GetParam(); }
  void TearDown() override {
    if (in) {
      pf::waveInReset(in);
      pf::waveInUnprepareHeader(in, &header, sizeof header);
      pf::waveInClose(in);
    }
    CTapiTest::TearDown();
  }
  pf::HWAVEIN in = 0;
  pf::WAVEHDR header{};
  std::vector<std::int16_t> recorded = std::vector<std::int16_t>(8000 * 10);
};

TEST_P(SipCapture, TheCapturesAudioIsRecordedAndItsDigitReported) {
  const std::vector<std::int16_t> reference = DecodeCapture(kCapture);
  ASSERT_EQ(reference.size(), 236 * kPacketSamples);
  const pf::WAVEFORMATEX format = pf::wavedev::MakePcmFormat(8000, 16, 1);
  pf::LONG answer = 0, drop = 0;
  tapi->Events.IncomingCall = [&] {
    log.push_back("IncomingCall");
    answer = tapi->LineAnswer();
  };
  tapi->Events.Connected = [&] {
    log.push_back("Connected");
    EXPECT_EQ(tapi->LineMonitorDigits(corvane::CtlTrue), 0);
    const auto inId = static_cast<std::uint32_t>(tapi->lineGetID(DEVICECLASS::WAVEIN));
    ASSERT_EQ(pf::waveInOpen(&in, inId, &format, 0, 0, pf::CALLBACK_NULL), pf::MMSYSERR_NOERROR);
    header.lpData = reinterpret_cast<char*>(recorded.data());
    header.dwBufferLength = static_cast<std::uint32_t>(recorded.size() * 2);
    ASSERT_EQ(pf::waveInPrepareHeader(in, &header, sizeof header), pf::MMSYSERR_NOERROR);
    ASSERT_EQ(pf::waveInAddBuffer(in, &header, sizeof header), pf::MMSYSERR_NOERROR);
    ASSERT_EQ(pf::waveInStart(in), pf::MMSYSERR_NOERROR);
  };
  tapi->Events.Disconnected = [&] {
    log.push_back("Disconnected");
    if (in) pf::waveInStop(in);  // hands back what the buffer holds
    drop = tapi->LineDrop();
  };
  SippPeer::Options o;
  o.scenario = "caller_plays_capture.xml";
  o.linePort = port;
  if (GetParam() == pf::sip::SipTransport::kTcp) o.extra = {"-t", "t1"};
  SippPeer peer(o);
  ASSERT_TRUE(peer.Started());
  EXPECT_TRUE(RunLoopUntil([&] { return !peer.Running() && !log.empty() && log.back() == "Idle"; }, 15s))
      << peer.Output();
  EXPECT_EQ(peer.ExitStatus(), 0) << peer.Output();

  Log events;
  for (const auto& e : log)
    if (e.rfind("Ring(", 0) != 0) events.push_back(e);
  EXPECT_EQ(events, (Log{"IncomingCall", "CallerID(Ada Lovelace,5550100)", "ProcNumber(" + std::to_string(answer) + ",0)",
                         "Connected", "MonitorDigit(1)", "Disconnected", "ProcNumber(" + std::to_string(drop) + ",0)",
                         "Idle"}));

  ASSERT_TRUE(header.dwFlags & pf::WHDR_DONE);
  const std::size_t got = header.dwBytesRecorded / 2;
  // Where the caller's audio starts, then the best match near there.
  std::size_t first = 0;
  while (first < got && recorded[first] == 0) ++first;
  ASSERT_LT(first + reference.size() / 2, got) << "too little audio recorded";
  // Window by window, each at its own best position: a loaded machine may
  // let the jitter buffer run dry now and then, and the silence it plays
  // moves what follows later by a packet time.
  constexpr std::size_t kWindow = 5600;  // 0.7 s
  std::size_t lag = first > 480 ? first - 480 : 0;
  std::size_t firstLag = 0;
  int good = 0, windows = 0;
  double worst = 1;
  for (std::size_t r0 = 0; r0 + kWindow <= reference.size(); r0 += kWindow, ++windows) {
    double best = -1;
    std::size_t bestLag = lag;
    for (std::size_t l = lag; l <= lag + 960 && l + r0 + kWindow <= got; ++l) {
      const double c = Correlation(recorded.data() + l + r0, reference.data() + r0, kWindow);
      if (c > best) {
        best = c;
        bestLag = l;
      }
    }
    if (windows == 0) firstLag = bestLag;
    lag = bestLag;
    worst = std::min(worst, best);
    if (best > kMinCorrelation) ++good;
  }
  RecordProperty("windows_matching", std::to_string(good) + "/" + std::to_string(windows));
  RecordProperty("worst_window_correlation", std::to_string(worst));
  RecordProperty("slip_samples", std::to_string(lag - firstLag));
  EXPECT_EQ(windows, 10);
  EXPECT_GE(good, windows - 1) << "worst window " << worst;
  std::size_t last = got;
  while (last > firstLag && recorded[last - 1] == 0) --last;
  const double span = double(last - firstLag) - double(lag - firstLag);
  RecordProperty("recorded_samples", std::to_string(last - firstLag));
  EXPECT_NEAR(span, double(reference.size()), double(kPacketSamples))
      << "within one packet of the capture, after " << (lag - firstLag) << " samples of slip";
}

INSTANTIATE_TEST_SUITE_P(Transports, SipCapture,
                         ::testing::Values(pf::sip::SipTransport::kUdp, pf::sip::SipTransport::kTcp),
                         [](const ::testing::TestParamInfo<pf::sip::SipTransport>& p) {
                           return p.param == pf::sip::SipTransport::kTcp ? "Tcp" : "Udp";
                         });

}  // namespace
