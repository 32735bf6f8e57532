// Opening, seeking, buffering and closing; four-character codes; faults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "corvane/platform/memory.h"
#include "corvane/platform/mmio.h"
#include "corvane/testing/faults.h"
#include "corvane/testing/reset.h"
#include "support/platform_fixture.h"
#include "tests/mmio/file_support.h"

namespace corvane::platform {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFile;

// Runs the mmio calls against real files in a temporary folder and checks their answers, their
// error codes and the bytes on disk. A test opens a handle with mmioOpenA, works through it, and
// looks at the file by its path, which bypasses the handle and so shows what has left its buffer.
// Chunk, flush and close calls answer an error code, while read, write and seek answer a count or
// an offset, with -1 for a refusal. A failed open answers handle 0, and its code goes into the
// caller's MMIOINFO.
class MmioFileCalls : public corvane::testing::PlatformTest {
 protected:
  TempFolder folder_;
};

TEST_F(MmioFileCalls, FourCharacterCodesArePaddedWithBlanks) {
  EXPECT_EQ(mmioStringToFOURCCA("fmt", 0), MakeFourCC('f', 'm', 't', ' '));
  EXPECT_EQ(mmioStringToFOURCCA("WAVE", 0), MakeFourCC('W', 'A', 'V', 'E'));
  // Characters after the fourth are dropped, so this gives the same code as "data".
  EXPECT_EQ(mmioStringToFOURCCA("datalonger", 0), MakeFourCC('d', 'a', 't', 'a'));
  EXPECT_EQ(mmioStringToFOURCCA("", 0), MakeFourCC(' ', ' ', ' ', ' '));
  EXPECT_EQ(mmioStringToFOURCCA("wave", MMIO_TOUPPER), MakeFourCC('W', 'A', 'V', 'E'));
  EXPECT_EQ(mmioStringToFOURCCA(nullptr, 0), MakeFourCC(' ', ' ', ' ', ' '));
}

TEST_F(MmioFileCalls, OpenFailuresCarryTheirCodes) {
  struct Case {
    const char* name;
    std::string path;
    std::uint32_t flags;
    MMRESULT code;
  } cases[] = {
      {"missing file", folder_.File("none.wav"), MMIO_READ, MMIOERR_FILENOTFOUND},
      {"missing folder", folder_.File("no/such.wav"), MMIO_READ, MMIOERR_PATHNOTFOUND},
      {"create in missing folder", folder_.File("no/such.wav"), MMIO_CREATE | MMIO_READWRITE, MMIOERR_PATHNOTFOUND},
      {"a folder", folder_.File(""), MMIO_READ, MMIOERR_ACCESSDENIED},
      {"empty name", "", MMIO_READ, MMIOERR_FILENOTFOUND},
      {"access mode 3", folder_.File("x.wav"), 3, MMSYSERR_INVALFLAG},
      {"unknown flag", folder_.File("x.wav"), MMIO_CREATE | 0x4000, MMSYSERR_INVALFLAG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so a code found afterwards comes from this open and not from the row
    // before.
    MMIOINFO info{};
    EXPECT_EQ(mmioOpenA(c.path.c_str(), &info, c.flags), 0u);
    EXPECT_EQ(info.wErrorRet, c.code);
  }
  // Without an MMIOINFO there is nowhere to put the code, so the caller learns the reason from
  // GetLastError.
  EXPECT_EQ(mmioOpenA(folder_.File("none.wav").c_str(), nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), 2u);
  MMIOINFO custom{};
  // Naming an I/O procedure makes the open fail, even with MMIO_CREATE and a path that could be
  // created.
  custom.fccIOProc = MakeFourCC('M', 'E', 'M', ' ');
  EXPECT_EQ(mmioOpenA(folder_.File("x.wav").c_str(), &custom, MMIO_CREATE), 0u);
  EXPECT_EQ(custom.wErrorRet, MMSYSERR_NOTSUPPORTED);
}

TEST_F(MmioFileCalls, NamesReachTheFileSystemAsTheyAre) {
  // UTF-8 ("café"), and bytes that are no UTF-8 at all: the system takes
  // both, and so does the open.
  for (const std::string leaf : {"caf\xc3\xa9.wav", "raw\xe9\xff.wav"}) {
    const std::string name = folder_.File(leaf);
    MMIOINFO info{};
    HMMIO h = mmioOpenA(name.c_str(), &info, MMIO_CREATE | MMIO_WRITE);
    ASSERT_NE(h, 0u) << leaf;
    EXPECT_EQ(info.hmmio, h);
    EXPECT_EQ(mmioClose(h, 0), 0u);
    // stat gets the very same bytes as the open did, so finding the file shows that the name was
    // not converted on the way.
    struct stat st {};
    EXPECT_EQ(::stat(name.c_str(), &st), 0) << leaf;
  }
}

TEST_F(MmioFileCalls, SeekAnswersTheNewOffsetAndRefusesTheImpossible) {
  const std::string path = folder_.File("seek.bin");
  WriteWholeFile(path, std::vector<std::uint8_t>(100, 1));
  HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mmioSeek(h, 10, SEEK_SET), 10);
  EXPECT_EQ(mmioSeek(h, 5, SEEK_CUR), 15);
  // 15 - 20 would be -5, before the start of the file.
  EXPECT_EQ(mmioSeek(h, -20, SEEK_CUR), -1);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 15);  // a refused seek leaves the position
  // The end is offset 100, one past the last byte, so -1 lands on 99, the last byte.
  EXPECT_EQ(mmioSeek(h, -1, SEEK_END), 99);
  // 99 + 0x7FFFFFFF does not fit in a signed 32-bit offset, so the seek is refused instead of
  // wrapping round.
  EXPECT_EQ(mmioSeek(h, 0x7FFFFFFF, SEEK_CUR), -1);
  EXPECT_EQ(mmioSeek(h, 0, 3), -1);
  // Past the end is allowed; reading there gives nothing.
  EXPECT_EQ(mmioSeek(h, 500, SEEK_SET), 500);
  char c;
  // Reading past the end is a count of 0, not an error; a negative count or a null buffer gives
  // -1.
  EXPECT_EQ(mmioRead(h, &c, 1), 0);
  EXPECT_EQ(mmioRead(h, &c, -1), -1);
  EXPECT_EQ(mmioRead(h, nullptr, 1), -1);
  EXPECT_EQ(mmioClose(h, 0), 0u);
}

TEST_F(MmioFileCalls, FlushHandsBufferedBytesToTheFileAndKeepsItOpen) {
  const std::string path = folder_.File("f.bin");
  HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mmioWrite(h, "abcdef", 6), 6);
  // The six bytes are still in the handle's buffer, so a separate read of the path finds none.
  EXPECT_EQ(ReadWholeFile(path).size(), 0u);
  EXPECT_EQ(mmioFlush(h, 0), 0u);
  EXPECT_EQ(ReadWholeFile(path).size(), 6u);
  // A rewrite of earlier bytes, then more at the end: both reach the file.
  EXPECT_EQ(mmioSeek(h, 1, SEEK_SET), 1);
  // Replaces bytes 1 and 2 only. The seek to 6 then skips the untouched "def", so "gh" is appended
  // and the result is "aBCdefgh".
  EXPECT_EQ(mmioWrite(h, "BC", 2), 2);
  EXPECT_EQ(mmioSeek(h, 6, SEEK_SET), 6);
  EXPECT_EQ(mmioWrite(h, "gh", 2), 2);
  EXPECT_EQ(mmioFlush(h, 0), 0u);
  const auto bytes = ReadWholeFile(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aBCdefgh");
  // A flag other than 0 is refused without harming the handle, which still closes normally below.
  EXPECT_EQ(mmioFlush(h, 1), MMSYSERR_INVALFLAG);
  EXPECT_EQ(mmioClose(h, 0), 0u);
  EXPECT_EQ(mmioFlush(h, 0), MMSYSERR_INVALHANDLE);
}

TEST_F(MmioFileCalls, BufferedWritesReachTheFileAtCloseAndUnbufferedAtOnce) {
  const std::string buffered = folder_.File("b.bin"), direct = folder_.File("d.bin");
  // Both handles go through the same steps, so the two files can be compared at the end, when
  // buffering must make no difference.
  HMMIO b = mmioOpenA(buffered.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  HMMIO d = mmioOpenA(direct.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE);
  ASSERT_NE(b, 0u);
  ASSERT_NE(d, 0u);
  EXPECT_EQ(mmioWrite(b, "hello", 5), 5);
  EXPECT_EQ(mmioWrite(d, "hello", 5), 5);
  EXPECT_EQ(ReadWholeFile(buffered).size(), 0u);
  EXPECT_EQ(ReadWholeFile(direct).size(), 5u);
  // A write past the end leaves zeros in the gap; reading back through the
  // same handle sees the buffered bytes.
  for (HMMIO h : {b, d}) {
    // "hello" ends at offset 5, so writing at 8 leaves offsets 5 to 7 as zeros and makes the file
    // 10 bytes long. A read of 10 from offset 1 therefore returns 9.
    EXPECT_EQ(mmioSeek(h, 8, SEEK_SET), 8);
    EXPECT_EQ(mmioWrite(h, "xy", 2), 2);
    EXPECT_EQ(mmioSeek(h, 1, SEEK_SET), 1);
    char back[10] = {};
    EXPECT_EQ(mmioRead(h, back, 10), 9);
    // The length is given explicitly because the zeros in the gap would otherwise end the string
    // after "ello".
    EXPECT_EQ(std::string(back, 9), std::string("ello\0\0\0xy", 9));
  }
  // Offsets are 32-bit: a write that would pass 2 GiB - 1 writes nothing.
  for (HMMIO h : {b, d}) {
    EXPECT_EQ(mmioSeek(h, 0x7FFFFFF0, SEEK_SET), 0x7FFFFFF0);
    // 0x7FFFFFF0 + 20 is 0x80000004. Some of the bytes would fit below the limit, but none is
    // written, which the final size of 10 confirms.
    EXPECT_EQ(mmioWrite(h, "0123456789abcdef0123", 20), -1);
  }
  EXPECT_EQ(mmioClose(b, 0), 0u);
  EXPECT_EQ(mmioClose(d, 0), 0u);
  EXPECT_EQ(ReadWholeFile(buffered), ReadWholeFile(direct));
  EXPECT_EQ(ReadWholeFile(buffered).size(), 10u);
}

TEST_F(MmioFileCalls, ClosedAndUnknownHandlesAreRefused) {
  const std::string path = folder_.File("h.bin");
  HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE);
  ASSERT_NE(h, 0u);
  // A refused close leaves the handle open, so the close after it still succeeds.
  EXPECT_EQ(mmioClose(h, 0x10), MMSYSERR_INVALFLAG);
  EXPECT_EQ(mmioClose(h, 0), 0u);
  MMCKINFO ck{};
  char c = 0;
  // Three kinds of bad handle: one already closed, the 0 a failed open returns, and an arbitrary
  // number.
  for (HMMIO bad : {h, HMMIO{0}, HMMIO{0x4242}}) {
    EXPECT_EQ(mmioRead(bad, &c, 1), -1);
    EXPECT_EQ(mmioWrite(bad, &c, 1), -1);
    EXPECT_EQ(mmioSeek(bad, 0, SEEK_SET), -1);
    EXPECT_EQ(mmioDescend(bad, &ck, nullptr, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioAscend(bad, &ck, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioCreateChunk(bad, &ck, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioClose(bad, 0), MMSYSERR_INVALHANDLE);
  }
}

TEST_F(MmioFileCalls, InjectedFaultsAnswerInsteadOfTheWork) {
  const std::string path = folder_.File("f.bin");
  WriteWholeFile(path, {1, 2, 3, 4});
  // The file exists, so this failure can only come from the fault. It gives the value to answer
  // and the last error to set, and it is used up by one call, so the next open works.
  faults::FailOnce("mmioOpenA", 0, 5);
  MMIOINFO info{};
  EXPECT_EQ(mmioOpenA(path.c_str(), &info, MMIO_READ), 0u);
  EXPECT_EQ(info.wErrorRet, MMIOERR_CANNOTOPEN);
  EXPECT_EQ(GetLastError(), 5u);
  HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, 0u);
  char buf[4] = {};
  faults::FailOnce("mmioRead", -1);
  EXPECT_EQ(mmioRead(h, buf, 4), -1);
  EXPECT_EQ(mmioRead(h, buf, 4), 4);  // the injected read did not move
  faults::FailOnce("mmioSeek", -1);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_SET), -1);
  MMCKINFO ck{};
  faults::FailOnce("mmioDescend", MMIOERR_CHUNKNOTFOUND);
  EXPECT_EQ(mmioDescend(h, &ck, nullptr, 0), MMIOERR_CHUNKNOTFOUND);
  faults::FailOnce("mmioAscend", MMIOERR_CANNOTSEEK);
  EXPECT_EQ(mmioAscend(h, &ck, 0), MMIOERR_CANNOTSEEK);
  faults::FailOnce("mmioStringToFOURCCA", 0);
  // The real call would give the letters of "data", so 0 shows that the fault answered in its
  // place.
  EXPECT_EQ(mmioStringToFOURCCA("data", 0), 0u);
  faults::FailOnce("mmioClose", MMIOERR_CANNOTCLOSE);
  // The injected failure skips the closing itself, so the handle stays valid and must be closed
  // again.
  EXPECT_EQ(mmioClose(h, 0), MMIOERR_CANNOTCLOSE);
  EXPECT_EQ(mmioClose(h, 0), 0u);
}

TEST_F(MmioFileCalls, PlatformResetClosesOpenFilesAndKeepsTheirData) {
  const std::string path = folder_.File("r.bin");
  HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE | MMIO_ALLOCBUF);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mmioWrite(h, "abc", 3), 3);
  // The three bytes are still buffered here, so the reset has to write them out before it drops
  // the handle.
  ResetPlatform();
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(ReadWholeFile(path).size(), 3u);
}

}  // namespace
}  // namespace corvane::platform
