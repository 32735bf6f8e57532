// The stream calls' contract: which pairs open, the flags and arguments
// they refuse, sizes, header bookkeeping, handles and injected faults.
#include <gtest/gtest.h>

#include "corvane/platform/memory.h"
#include "corvane/testing/faults.h"
#include "corvane/testing/reset.h"
#include "support/platform_fixture.h"
#include "tests/acm/acm_support.h"

namespace corvane::platform {
namespace {

using testing::Analysis;
using testing::Format;
using testing::FormatRecord;
using testing::Gsm610;
using testing::ImaAdpcm;
using testing::MsAdpcm;
using testing::Pcm;

// Runs the acmStream calls against small in-memory formats and checks the result code, the sizes
// and the header fields they leave behind. Tables of cases drive the open and size tests, while
// the header and fault tests walk one stream through its life: open, prepare, convert, unprepare,
// close. That order matters, since convert needs a header prepared on the same stream and close
// answers busy while one is still prepared. Most tests convert 8-bit mono at 8 kHz to the analysis
// format, 16-bit mono at the same rate, so one source byte becomes two destination bytes.
class AcmStreamCalls : public corvane::testing::PlatformTest {};

// One source and destination pair with the answer an open must give; an expected value of 0 means
// the pair opens.
struct PairCase {
  const char* name;
  FormatRecord src;
  FormatRecord dst;
  MMRESULT expected;
};

// Changes the block size in a copy and leaves the other fields alone, so the record contradicts
// itself. Stereo 16-bit PCM has 4-byte frames, for example, and an align of 2 no longer matches
// them.
FormatRecord WithBlockAlign(FormatRecord f, std::uint16_t align) {
  f.wfx.nBlockAlign = align;
  return f;
}

// Builds an extensible record whose real encoding sits in the sub-format GUID. The 22 extra bytes
// are 2 of valid bits, 4 of channel mask and 16 of GUID, which is why the GUID goes in at offset
// 6.
FormatRecord Extensible(std::uint16_t subTag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  FormatRecord f = Format(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
  f.wfx.cbSize = 22;
  f.extra[0] = static_cast<std::uint8_t>(bits);  // valid bits
  // The standard wave sub-format GUID in memory order, with the format tag in its first bytes.
  // Just the low byte of subTag is kept, which is enough for the tags used here but would cut one
  // above 0xFF.
  const std::uint8_t guid[16] = {static_cast<std::uint8_t>(subTag), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  std::memcpy(f.extra + 6, guid, 16);
  return f;
}

// Each pair is asked about in three ways that must agree: a query open, CanConvertFormat and a
// real open. A new row therefore tests all three at once.
TEST_F(AcmStreamCalls, OpensExactlyThePairsAConverterExistsFor) {
  const PairCase cases[] = {
      {"pcm8 mono to analysis", Pcm(1, 8000, 8), Analysis(), 0},
      {"pcm16 stereo 44.1k", Pcm(2, 44100, 16), Analysis(), 0},
      {"pcm24 48k", Pcm(2, 48000, 24), Analysis(), 0},
      {"pcm32 192k", Pcm(1, 192000, 32), Analysis(), 0},
      {"float 96k", Format(WAVE_FORMAT_IEEE_FLOAT, 2, 96000, 32), Analysis(), 0},
      {"mu-law", Format(WAVE_FORMAT_MULAW, 1, 8000, 8), Analysis(), 0},
      {"a-law", Format(WAVE_FORMAT_ALAW, 1, 8000, 8), Analysis(), 0},
      {"ima adpcm", ImaAdpcm(1, 8000, 256), Analysis(), 0},
      {"six channels to stereo", Pcm(6, 48000, 16), Pcm(2, 44100, 16), 0},
      {"mono to stereo float", Pcm(1, 8000, 16), Format(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), 0},
      {"analysis to mu-law", Analysis(), Format(WAVE_FORMAT_MULAW, 1, 8000, 8), 0},
      {"extensible 24-bit", Extensible(WAVE_FORMAT_PCM, 2, 48000, 24), Analysis(), 0},
      {"analysis to ima adpcm", Analysis(), ImaAdpcm(1, 8000, 256), 0},
      {"no microsoft adpcm encoder", Analysis(), MsAdpcm(1, 8000, 256), ACMERR_NOTPOSSIBLE},
      {"microsoft adpcm", MsAdpcm(2, 22050, 1024), Analysis(), 0},
      {"microsoft adpcm block and samples disagree", WithBlockAlign(MsAdpcm(1, 8000, 256), 260), Analysis(),
       ACMERR_NOTPOSSIBLE},
      {"gsm 6.10 both ways", Gsm610(), Analysis(), 0},
      {"analysis to gsm 6.10", Analysis(), Gsm610(), 0},
      {"float 64", Format(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 64), Analysis(), 0},
      {"stereo to six", Pcm(2, 48000, 16), Pcm(6, 48000, 16), ACMERR_NOTPOSSIBLE},
      {"12-bit pcm", Pcm(1, 8000, 12), Analysis(), ACMERR_NOTPOSSIBLE},
      {"block align wrong", WithBlockAlign(Pcm(2, 8000, 16), 2), Analysis(), ACMERR_NOTPOSSIBLE},
      {"zero channels", Pcm(0, 8000, 16), Analysis(), ACMERR_NOTPOSSIBLE},
      {"rate zero", Pcm(1, 0, 16), Analysis(), ACMERR_NOTPOSSIBLE},
      {"rate too high", Pcm(1, 1000000, 16), Analysis(), ACMERR_NOTPOSSIBLE},
      {"unknown tag", Format(0x0055, 1, 8000, 16), Analysis(), ACMERR_NOTPOSSIBLE},
      {"adpcm block too small", WithBlockAlign(ImaAdpcm(1, 8000, 256), 4), Analysis(), ACMERR_NOTPOSSIBLE},
      {"extensible of adpcm", Extensible(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 16), Analysis(), ACMERR_NOTPOSSIBLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A query creates no stream, so it may pass a null handle pointer; without the query flag the
    // same null is refused as a bad parameter.
    EXPECT_EQ(acmStreamOpen(nullptr, 0, c.src.get(), c.dst.get(), nullptr, 0, 0, ACM_STREAMOPENF_QUERY), c.expected);
    EXPECT_EQ(CanConvertFormat(c.src.get(), c.dst.get()), c.expected == 0);
    // Starts from a value that is neither 0 nor a handle from an open, so a refused open passes
    // the check below just when it has written 0 itself.
    HACMSTREAM h = 0xDEAD;
    EXPECT_EQ(acmStreamOpen(&h, 0, c.src.get(), c.dst.get(), nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), c.expected);
    if (c.expected == 0) {
      EXPECT_NE(h, 0u);
      EXPECT_EQ(acmStreamClose(h, 0), 0u);
    } else {
      EXPECT_EQ(h, 0u);
    }
  }
}

// Both formats are a pair that opens, so the refusals come from the one argument that is off in
// each call, not from the conversion.
TEST_F(AcmStreamCalls, RefusesUnsupportedArguments) {
  const FormatRecord src = Pcm(1, 8000, 8), dst = Analysis();
  HACMSTREAM h = 0;
  EXPECT_EQ(acmStreamOpen(&h, 0, src.get(), dst.get(), nullptr, 0, 0, ACM_STREAMOPENF_ASYNC), MMSYSERR_NOTSUPPORTED);
  EXPECT_EQ(acmStreamOpen(&h, 0, src.get(), dst.get(), nullptr, 0, 0, 0x100), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamOpen(&h, 7, src.get(), dst.get(), nullptr, 0, 0, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamOpen(nullptr, 0, src.get(), dst.get(), nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamOpen(&h, 0, nullptr, dst.get(), nullptr, 0, 0, 0), MMSYSERR_INVALPARAM);
  // A callback value is given while the flags name no kind of callback, and that mismatch is
  // refused.
  EXPECT_EQ(acmStreamOpen(&h, 0, src.get(), dst.get(), nullptr, 0x1234, 0, 0), MMSYSERR_INVALPARAM);
  int filter = 0;
  EXPECT_EQ(acmStreamOpen(&h, 0, src.get(), dst.get(), &filter, 0, 0, 0), MMSYSERR_NOTSUPPORTED);
  EXPECT_FALSE(CanConvertFormat(nullptr, dst.get()));
}

// Sizes are counted in whole units on the side given. 4003 bytes of 4-byte frames hold 1000
// frames, giving 2000 bytes out; 600 bytes of 256-byte ADPCM blocks hold 2 blocks of 505 samples,
// giving 2020. Rate conversion rounds a partial output sample up, so 333.3 becomes 334 samples, or
// 668 bytes.
TEST_F(AcmStreamCalls, SizesFollowTheFormatsAndWholeBlocks) {
  struct SizeCase {
    const char* name;
    FormatRecord src;
    // Bytes on the side the flag names: source bytes for a source query, destination bytes for a
    // destination query. The expected value is then in bytes of the other side. 3000 destination
    // bytes are 1500 samples, which hold 2 full blocks of 505, so the answer is 512 source bytes.
    std::uint32_t input;
    std::uint32_t flags;
    std::uint32_t expected;
  } cases[] = {
      {"8-bit doubles", Pcm(1, 8000, 8), 8000, ACM_STREAMSIZEF_SOURCE, 16000},
      {"partial frame dropped", Pcm(2, 8000, 16), 4003, ACM_STREAMSIZEF_SOURCE, 2000},
      {"44.1k stereo 100 ms", Pcm(2, 44100, 16), 17640, ACM_STREAMSIZEF_SOURCE, 1600},
      {"48k rounds up", Pcm(2, 48000, 16), 8000, ACM_STREAMSIZEF_SOURCE, 668},  // 2000 frames -> 333.3
      {"adpcm blocks", ImaAdpcm(1, 8000, 256), 600, ACM_STREAMSIZEF_SOURCE, 2 * 505 * 2},
      {"destination to source", Pcm(2, 44100, 16), 1600, ACM_STREAMSIZEF_DESTINATION, 17640},
      {"destination to adpcm blocks", ImaAdpcm(1, 8000, 256), 3000, ACM_STREAMSIZEF_DESTINATION, 512},
      {"nothing", Pcm(1, 8000, 8), 0, ACM_STREAMSIZEF_SOURCE, 0},
      {"near 4 GiB", Pcm(1, 8000, 8), 0xFFFFFFFFu, ACM_STREAMSIZEF_DESTINATION, 0x7FFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StreamUnderTest s(c.src, Analysis());
    ASSERT_EQ(s.openResult(), 0u);
    // Seeded with a value no row expects, so the row that expects 0 also shows that the call wrote
    // its answer.
    std::uint32_t out = 0xDEAD;
    EXPECT_EQ(acmStreamSize(s.handle(), c.input, &out, c.flags), 0u);
    EXPECT_EQ(out, c.expected);
  }
  testing::StreamUnderTest s(Pcm(1, 8000, 8), Analysis());
  std::uint32_t out = 0;
  // 8-bit to 16-bit doubles the count: 4 GiB of source does not fit.
  EXPECT_EQ(acmStreamSize(s.handle(), 0xFFFFFFFFu, &out, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamSize(s.handle(), 10, &out, 0x10), MMSYSERR_INVALFLAG);
  // 0x2 is neither the source flag (0) nor the destination flag (1), and is refused like the
  // unrelated bit 0x10 above.
  EXPECT_EQ(acmStreamSize(s.handle(), 10, &out, 0x2), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamSize(s.handle(), 10, nullptr, 0), MMSYSERR_INVALPARAM);
}

// Follows one header through refused and accepted calls on purpose in sequence: later steps rely
// on the lengths, pointers and prepared state left by earlier ones. The 8 source bytes convert to
// exactly the 16 bytes of dst.
TEST_F(AcmStreamCalls, HeadersMustBePreparedOnTheStreamAndKeepTheirAreas) {
  testing::StreamUnderTest s(Pcm(1, 8000, 8), Analysis());
  testing::StreamUnderTest other(Pcm(1, 8000, 8), Analysis());
  std::uint8_t src[8] = {128, 128, 128, 128, 128, 128, 128, 128};
  std::uint8_t dst[16] = {};
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = src;
  h.cbSrcLength = sizeof src;
  h.pbDst = dst;
  h.cbDstLength = sizeof dst;
  EXPECT_EQ(acmStreamConvert(s.handle(), &h, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(s.handle(), &h, 0), ACMERR_UNPREPARED);
  // A status claiming preparation is not taken at its word.
  h.fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  EXPECT_EQ(acmStreamConvert(s.handle(), &h, 0), ACMERR_UNPREPARED);

  EXPECT_EQ(acmStreamPrepareHeader(s.handle(), &h, 1), MMSYSERR_INVALFLAG);
  // The size must cover the fields the calls use; 88, as some callers
  // pass, does.
  ACMSTREAMHEADER sized = h;
  // One byte below the smallest accepted size, to pin the limit itself.
  sized.cbStruct = kAcmStreamHeaderMinSize - 1;
  EXPECT_EQ(acmStreamPrepareHeader(s.handle(), &sized, 0), MMSYSERR_INVALPARAM);
  sized.cbStruct = 88;
  EXPECT_EQ(acmStreamPrepareHeader(s.handle(), &sized, 0), 0u);
  EXPECT_EQ(acmStreamUnprepareHeader(s.handle(), &sized, 0), 0u);
  EXPECT_EQ(acmStreamPrepareHeader(s.handle(), nullptr, 0), MMSYSERR_INVALPARAM);

  // The status still carries the prepared bit set by hand above, and prepare must succeed
  // regardless.
  ASSERT_EQ(acmStreamPrepareHeader(s.handle(), &h, 0), 0u);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
  // The header is prepared, but on the other stream's neighbour; preparation counts just for the
  // stream that did it.
  EXPECT_EQ(acmStreamConvert(other.handle(), &h, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamConvert(s.handle(), &h, 0x1000), MMSYSERR_INVALFLAG);
  // Larger areas than those prepared are refused, smaller ones are fine.
  h.cbDstLength = sizeof dst + 1;
  EXPECT_EQ(acmStreamConvert(s.handle(), &h, 0), MMSYSERR_INVALPARAM);
  h.cbDstLength = 8;
  // The 8 bytes left in the destination hold 4 samples of 16 bits, so 4 of the 8 source bytes are
  // consumed and the rest is left to the caller.
  EXPECT_EQ(acmStreamConvert(s.handle(), &h, ACM_STREAMCONVERTF_BLOCKALIGN), 0u);
  EXPECT_EQ(h.cbSrcLengthUsed, 4u);  // only what fits in 8 bytes
  EXPECT_EQ(h.cbDstLengthUsed, 8u);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
  h.cbDstLength = sizeof dst;
  h.pbSrc = src + 1;
  // Moving the source pointer after preparation is refused by convert and by unprepare alike. The
  // header stays prepared after both refusals, so the original pointer has to be put back before
  // it can be released.
  EXPECT_EQ(acmStreamConvert(s.handle(), &h, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamUnprepareHeader(s.handle(), &h, 0), MMSYSERR_INVALPARAM);
  h.pbSrc = src;

  // The refused close leaves the stream usable, which the successful unprepare on the next line
  // depends on.
  EXPECT_EQ(acmStreamClose(s.handle(), 0), ACMERR_BUSY);
  EXPECT_EQ(acmStreamUnprepareHeader(s.handle(), &h, 0), 0u);
  EXPECT_FALSE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(s.handle(), &h, 0), ACMERR_UNPREPARED);
}

// Covers a handle that was valid and is now closed, the zero handle and a made-up one.
TEST_F(AcmStreamCalls, ClosedAndUnknownHandlesAreRefused) {
  const FormatRecord src = Pcm(1, 8000, 8), dst = Analysis();
  HACMSTREAM h = 0;
  ASSERT_EQ(acmStreamOpen(&h, 0, src.get(), dst.get(), nullptr, 0, 0, 0), 0u);
  // An unknown flag is refused before anything is closed, so the plain close further down still
  // finds the stream open.
  EXPECT_EQ(acmStreamClose(h, 1), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamReset(h, 1), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamClose(h, 0), 0u);
  ACMSTREAMHEADER hdr{};
  hdr.cbStruct = sizeof hdr;
  std::uint32_t size = 0;
  for (HACMSTREAM bad : {h, HACMSTREAM{0}, HACMSTREAM{0x12345}}) {
    // The header used in this loop was never prepared, yet convert and unprepare answer with the
    // bad handle rather than the unprepared error, so the handle is judged first.
    EXPECT_EQ(acmStreamSize(bad, 10, &size, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamPrepareHeader(bad, &hdr, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamConvert(bad, &hdr, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamUnprepareHeader(bad, &hdr, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamReset(bad, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamClose(bad, 0), MMSYSERR_INVALHANDLE);
  }
}

// An armed fault replaces one call and is then used up, so repeating the call does the real work.
// The open shows this first: it fails once, then succeeds with the same arguments.
TEST_F(AcmStreamCalls, InjectedFaultsAreAnsweredInsteadOfTheWork) {
  const FormatRecord src = Pcm(1, 8000, 8), dst = Analysis();
  faults::FailOnce("acmStreamOpen", ACMERR_NOTPOSSIBLE);
  HACMSTREAM h = 0;
  EXPECT_EQ(acmStreamOpen(&h, 0, src.get(), dst.get(), nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  ASSERT_EQ(acmStreamOpen(&h, 0, src.get(), dst.get(), nullptr, 0, 0, 0), 0u);

  std::uint8_t in[4] = {0, 64, 192, 255};
  std::uint8_t out[8] = {};
  ACMSTREAMHEADER hdr{};
  hdr.cbStruct = sizeof hdr;
  hdr.pbSrc = in;
  hdr.cbSrcLength = 4;
  hdr.pbDst = out;
  hdr.cbDstLength = 8;
  std::uint32_t size = 0;
  // Listed in the order of a stream's life, because the real prepare made in one round is what the
  // later convert and unprepare rounds start from.
  for (const char* call : {"acmStreamSize", "acmStreamPrepareHeader", "acmStreamConvert",
                           "acmStreamUnprepareHeader", "acmStreamReset", "acmStreamClose"}) {
    SCOPED_TRACE(call);
    // The third argument is the last-error value the failing call must leave behind, read back
    // through GetLastError below.
    faults::FailOnce(call, MMSYSERR_NOMEM, 8);
    // Starts as success, so a name added to the list without a matching branch fails the check
    // instead of passing unnoticed.
    MMRESULT r = 0;
    const std::string_view name = call;
    if (name == "acmStreamSize") r = acmStreamSize(h, 4, &size, 0);
    if (name == "acmStreamPrepareHeader") r = acmStreamPrepareHeader(h, &hdr, 0);
    if (name == "acmStreamConvert") r = acmStreamConvert(h, &hdr, 0);
    if (name == "acmStreamUnprepareHeader") r = acmStreamUnprepareHeader(h, &hdr, 0);
    if (name == "acmStreamReset") r = acmStreamReset(h, 0);
    if (name == "acmStreamClose") r = acmStreamClose(h, 0);
    EXPECT_EQ(r, MMSYSERR_NOMEM);
    EXPECT_EQ(GetLastError(), 8u);
    if (name == "acmStreamPrepareHeader") {
      // The injected prepare did nothing: the header is still unprepared.
      EXPECT_EQ(acmStreamConvert(h, &hdr, 0), ACMERR_UNPREPARED);
      ASSERT_EQ(acmStreamPrepareHeader(h, &hdr, 0), 0u);
    }
    if (name == "acmStreamConvert") {
      // The buffers could have been converted, so a count still at 0 shows that the injected
      // failure stood in for the conversion.
      EXPECT_EQ(hdr.cbDstLengthUsed, 0u);
    }
    if (name == "acmStreamUnprepareHeader") {
      // The failed unprepare left the header prepared. It is released here for real, since the
      // final close would otherwise answer busy.
      ASSERT_EQ(acmStreamUnprepareHeader(h, &hdr, 0), 0u);
    }
  }
  // The injected close did not close the stream, so the handle is still good for this one.
  EXPECT_EQ(acmStreamClose(h, 0), 0u);
}

// After a reset the old handle is treated like an unknown one, so a stream left open by one test
// cannot be reached through its handle afterwards.
TEST_F(AcmStreamCalls, PlatformResetDropsOpenStreams) {
  const FormatRecord src = Pcm(1, 8000, 8), dst = Analysis();
  HACMSTREAM h = 0;
  ASSERT_EQ(acmStreamOpen(&h, 0, src.get(), dst.get(), nullptr, 0, 0, 0), 0u);
  ResetPlatform();
  EXPECT_EQ(acmStreamClose(h, 0), MMSYSERR_INVALHANDLE);
}

}  // namespace
}  // namespace corvane::platform
