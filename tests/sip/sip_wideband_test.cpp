// G.722 calls on a SIP line, on 127.0.0.1: the caller, written out by
// hand, offers G.722 alone; the line answers it, its wave devices run at
// 16 kHz for the call, and a host that opens them at 8 kHz through the
// mapper hears the caller's tone and is heard. Its RTP is G.722 as RFC
// 3551 has it: 160 bytes of payload for 20 ms, the timestamp 160 on.
// spandsp's coder, on the caller's side, is the reference.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sip/line_audio_probe.h"
#include "tests/sip/raw_call_fixture.h"
#include "tests/sip/udp_peer.h"

#include <spandsp.h>

namespace {

namespace pf = corvane::platform;
using namespace std::chrono_literals;
using corvane::testing::BodyOf;
using corvane::testing::LineAudioProbe;
using corvane::testing::RawSipCaller;
using corvane::testing::RunLoopUntil;
using corvane::testing::StatusLine;
using corvane::testing::ToneShare;
using corvane::testing::UdpPeer;

constexpr double kCallerHz = 1000;
constexpr double kHostHz = 500;
constexpr int kPackets = 100;  // two seconds of the caller's audio

// G.722 alone, with telephone events or without.
std::string G722Offer(std::uint16_t port, bool events = true) {
  return "v=0\r\no=caller 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
         std::to_string(port) + (events ? " RTP/AVP 9 101\r\n" : " RTP/AVP 9\r\n") + "a=rtpmap:9 G722/8000\r\n" +
         (events ? "a=rtpmap:101 telephone-event/8000\r\n" : "") + "a=ptime:20\r\n";
}

std::uint32_t Timestamp(const std::vector<std::uint8_t>& p) {
  return std::uint32_t(p[4]) << 24 | std::uint32_t(p[5]) << 16 | std::uint32_t(p[6]) << 8 | p[7];
}

// What a device takes, natively and through the mapper.
struct Takes {
  bool native16k, native8k, mapped8k;
};

Takes WhatTheDevicesTake(corvane::cTapi& tapi) {
  using namespace pf;
  const auto inId = static_cast<std::uint32_t>(tapi.lineGetID(corvane::DEVICECLASS::WAVEIN));
  const auto outId = static_cast<std::uint32_t>(tapi.lineGetID(corvane::DEVICECLASS::WAVEOUT));
  const WAVEFORMATEX wide = wavedev::MakePcmFormat(16000, 16, 1), narrow = wavedev::MakePcmFormat(8000, 16, 1);
  const auto both = [&](const WAVEFORMATEX& f, std::uint32_t flags) {
    return waveInOpen(nullptr, inId, &f, 0, 0, WAVE_FORMAT_QUERY | flags) == MMSYSERR_NOERROR &&
           waveOutOpen(nullptr, outId, &f, 0, 0, WAVE_FORMAT_QUERY | flags) == MMSYSERR_NOERROR;
  };
  return {both(wide, 0), both(narrow, 0), both(narrow, WAVE_MAPPED)};
}

class SipWideband : public corvane::testing::RawCallTest {
 protected:
  void SetUp() override {
    RawCallTest::SetUp();
    tapi->Events.Connected = [this] {
      takes = WhatTheDevicesTake(*tapi);
      connected = true;
      if (withProbe) probe.Start(*tapi);
    };
  }
  void TearDown() override {
    probe.Stop();
    RawCallTest::TearDown();
  }

  bool withProbe = true;
  bool connected = false;
  Takes takes{};
  // A host at 8 kHz: half-second blocks through the mapper.
  LineAudioProbe probe{kHostHz, 4, 4000, 8000, true};
};

TEST_F(SipWideband, AG722OnlyOfferIsAnsweredAndHeardBothWaysThroughTheMapper) {
  UdpPeer rtp;
  std::string invite;
  const std::string ok = Call("wide-call", invite, G722Offer(rtp.port()));
  ASSERT_EQ(StatusLine(ok), "SIP/2.0 200 OK") << ok;
  const std::string body = BodyOf(ok);
  const std::size_t m = body.find("m=audio ");
  ASSERT_NE(m, std::string::npos) << ok;
  EXPECT_NE(body.find(" RTP/AVP 9 101\r\n", m), std::string::npos) << body;
  const auto linePort = static_cast<std::uint16_t>(std::stoi(body.substr(m + 8)));
  ASSERT_TRUE(RunLoopUntil([&] { return connected && probe.started(); }, 3s));
  EXPECT_TRUE(takes.native16k && !takes.native8k && takes.mapped8k)
      << takes.native16k << takes.native8k << takes.mapped8k;

  g722_encode_state_t* encoder = g722_encode_init(nullptr, 64000, 0);
  g722_decode_state_t* decoder = g722_decode_init(nullptr, 64000, 0);
  std::vector<std::int16_t> heard;  // the line's audio, decoded (16 kHz)
  std::vector<std::vector<std::uint8_t>> packets;
  const auto first = std::chrono::steady_clock::now();
  int sent = 0;
  RunLoopUntil([&] {
    while (sent < kPackets && std::chrono::steady_clock::now() >= first + sent * 20ms) {
      std::int16_t tone[320];
      for (int i = 0; i < 320; ++i) {
        const double t = (sent * 320 + i) / 16000.0;
        tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * kCallerHz * t));
      }
      std::vector<std::uint8_t> p(12 + 160);
      const std::uint32_t ts = 160u * static_cast<std::uint32_t>(sent);
      const std::uint8_t head[12] = {0x80, 9, 0, std::uint8_t(sent), std::uint8_t(ts >> 24), std::uint8_t(ts >> 16),
                                     std::uint8_t(ts >> 8), std::uint8_t(ts), 0x12, 0x34, 0x56, 0x78};
      std::copy(std::begin(head), std::end(head), p.begin());
      EXPECT_EQ(g722_encode(encoder, p.data() + 12, tone, 320), 160);
      rtp.SendTo(linePort, p);
      ++sent;
    }
    std::vector<std::uint8_t> back;
    while (rtp.Receive(back)) packets.push_back(back);
    return sent == kPackets && probe.Full(3);
  }, 8s);
  HangUp("wide-call", invite, ok);
  probe.Stop();

  // The line's RTP: G.722 in 20 ms packets, the timestamp on G.722's
  // clock of 8000 (a packet's 320 samples are 160 ticks).
  ASSERT_GT(packets.size(), 50u);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    ASSERT_EQ(packets[i].size(), 12u + 160u);
    EXPECT_EQ(packets[i][1] & 0x7F, 9);
    if (i > 0) {
      EXPECT_EQ(Timestamp(packets[i]) - Timestamp(packets[i - 1]), 160u);
    }
    std::int16_t samples[320];
    ASSERT_EQ(g722_decode(decoder, samples, packets[i].data() + 12, 160), 320);
    heard.insert(heard.end(), samples, samples + 320);
  }
  g722_encode_free(encoder);
  g722_decode_free(decoder);
  // The host's 8 kHz tone, heard at 16 kHz by the caller.
  double rms = 0;
  const std::size_t from = heard.size() / 2 - 4000;
  EXPECT_GT(ToneShare(heard.data() + from, 8000, kHostHz, &rms, 16000), 0.8);
  EXPECT_GT(rms, 300);
  // The caller's wideband tone, recorded at 8 kHz by the host.
  for (std::size_t b = 1; b < 4; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    ASSERT_TRUE(probe.Full(b));
    EXPECT_GT(ToneShare(probe.block(b).data(), probe.block(b).size(), kCallerHz, &rms), 0.8);
    EXPECT_GT(rms, 300);
  }
}

// Touch tones in a G.722 call without telephone events, both ways: the
// caller's wideband tones are found, and the host's digits go out as tones
// the caller finds (spandsp's detector, on the caller's audio halved to
// 8 kHz).
TEST_F(SipWideband, TouchTonesInAG722CallAreFoundAndSent) {
  withProbe = false;
  std::string found;
  tapi->Events.Connected = [&] {
    connected = true;
    EXPECT_EQ(tapi->LineMonitorDigits(corvane::CtlTrue), 0);
    EXPECT_GT(tapi->LineGenerateDigits(u"5"), -1);
  };
  tapi->Events.MonitorDigit = [&](const std::u16string& d) { found += corvane::testing::Narrow(d); };
  UdpPeer rtp;
  std::string invite;
  const std::string ok = Call("wide-digits", invite, G722Offer(rtp.port(), false));
  ASSERT_EQ(StatusLine(ok), "SIP/2.0 200 OK") << ok;
  const std::string body = BodyOf(ok);
  const std::size_t m = body.find("m=audio ");
  ASSERT_NE(m, std::string::npos) << ok;
  const auto linePort = static_cast<std::uint16_t>(std::stoi(body.substr(m + 8)));
  ASSERT_TRUE(RunLoopUntil([&] { return connected; }, 3s));

  g722_encode_state_t* encoder = g722_encode_init(nullptr, 64000, 0);
  g722_decode_state_t* decoder = g722_decode_init(nullptr, 64000, 0);
  std::string heard;
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, [](void* user, const char* digits, int n) {
    static_cast<std::string*>(user)->append(digits, static_cast<std::size_t>(n));
  }, &heard);
  const auto first = std::chrono::steady_clock::now();
  constexpr int kDigitPackets = 50;  // a second: "7" for its first 200 ms
  int sent = 0;
  RunLoopUntil([&] {
    while (sent < kDigitPackets && std::chrono::steady_clock::now() >= first + sent * 20ms) {
      std::int16_t tone[320] = {};
      for (int i = 0; sent < 10 && i < 320; ++i) {
        const double t = (sent * 320 + i) / 16000.0;
        tone[i] = static_cast<std::int16_t>(5000 * (std::sin(2 * std::numbers::pi * 852 * t) +
                                                    std::sin(2 * std::numbers::pi * 1209 * t)));
      }
      std::vector<std::uint8_t> p(12 + 160);
      const std::uint32_t ts = 160u * static_cast<std::uint32_t>(sent);
      const std::uint8_t head[12] = {0x80, 9, 0, std::uint8_t(sent), std::uint8_t(ts >> 24), std::uint8_t(ts >> 16),
                                     std::uint8_t(ts >> 8), std::uint8_t(ts), 0x12, 0x34, 0x56, 0x78};
      std::copy(std::begin(head), std::end(head), p.begin());
      g722_encode(encoder, p.data() + 12, tone, 320);
      rtp.SendTo(linePort, p);
      ++sent;
    }
    std::vector<std::uint8_t> back;
    while (rtp.Receive(back)) {
      if (back.size() != 12 + 160) continue;
      std::int16_t wide[320], narrow[160];
      g722_decode(decoder, wide, back.data() + 12, 160);
      for (int i = 0; i < 160; ++i) narrow[i] = static_cast<std::int16_t>((wide[2 * i] + wide[2 * i + 1]) / 2);
      dtmf_rx(rx, narrow, 160);
    }
    return sent == kDigitPackets && found == "7" && heard == "5";
  }, 5s);
  HangUp("wide-digits", invite, ok);
  dtmf_rx_free(rx);
  g722_encode_free(encoder);
  g722_decode_free(decoder);
  EXPECT_EQ(found, "7") << "the caller's tone";
  EXPECT_EQ(heard, "5") << "the host's digit";
}

// A G.711 call keeps the devices at 8 kHz, as they always were.
TEST_F(SipWideband, AG711CallKeepsTheDevicesAt8kHz) {
  withProbe = false;
  std::string invite;
  const std::string ok = Call("narrow-call", invite);
  ASSERT_EQ(StatusLine(ok), "SIP/2.0 200 OK") << ok;
  ASSERT_TRUE(RunLoopUntil([&] { return connected; }, 3s));
  EXPECT_TRUE(!takes.native16k && takes.native8k) << takes.native16k << takes.native8k;
  HangUp("narrow-call", invite, ok);
}

}  // namespace
