// Read-only opens of one file share a descriptor; each keeps its own
// position, a replaced file is read afresh, and writers keep their own.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "corvane/platform/mmio.h"
#include "support/platform_fixture.h"
#include "tests/mmio/file_support.h"

namespace corvane::platform {
namespace {

using testing::TempFolder;
using testing::WriteWholeFile;

// Counts the process's open descriptors through /proc to show which mmio handles share one, and
// reads through several handles to show which bytes each of them sees. The counting tests take a
// figure before the first open, compare it while handles are open, and expect it back once they
// are closed. File contents are counting bytes, so a read from the wrong offset or the wrong file
// shows up as a mismatch.
int OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  int count = 0;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++count;
  closedir(dir);
  // Listing the folder holds a descriptor of its own, which is taken off again.
  return count - 1;
}

// Values wrap at 256, so Bytes(20000, 7) repeats its pattern every 256 bytes.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// Seeks before it reads, so the result does not depend on where the handle stood. A failed check
// is recorded but does not stop the caller.
std::vector<std::uint8_t> ReadAt(HMMIO h, std::int32_t offset, std::int32_t count) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
  EXPECT_EQ(mmioSeek(h, offset, SEEK_SET), offset);
  EXPECT_EQ(mmioRead(h, reinterpret_cast<char*>(out.data()), count), count);
  return out;
}

class MmioSharedReading : public corvane::testing::PlatformTest {
 protected:
  TempFolder folder_;
};

TEST_F(MmioSharedReading, ReadersOfOneFileHoldOneDescriptorAndTheirOwnPositions) {
  const std::string path = folder_.File("greeting.wav");
  const auto content = Bytes(20000, 7);  // past the read window, so reads refill it
  WriteWholeFile(path, content);
  // Taken once the file is written and its stream closed, so only the opens below can change the
  // count.
  const int before = OpenDescriptors();
  std::vector<HMMIO> readers;
  for (int i = 0; i < 50; ++i) {
    readers.push_back(mmioOpenA(path.c_str(), nullptr, MMIO_READ));
    ASSERT_NE(readers.back(), 0u);
  }
  EXPECT_EQ(OpenDescriptors(), before + 1);
  // Interleaved reads at different offsets each see their own stretch.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < readers.size(); ++i) {
      // Offsets stay below 19000, so 1000 bytes always fit in the 20000. Neighbouring readers are
      // 397 apart, which is no multiple of 256, so they expect different bytes.
      const std::int32_t at = static_cast<std::int32_t>((i * 397 + round * 5003) % 19000);
      const auto got = ReadAt(readers[i], at, 1000);
      ASSERT_TRUE(std::equal(got.begin(), got.end(), content.begin() + at)) << "reader " << i << " at " << at;
    }
  }
  // Closes all but the last reader; the shared descriptor must survive until that one goes too.
  for (std::size_t i = 0; i + 1 < readers.size(); ++i) EXPECT_EQ(mmioClose(readers[i], 0), MMSYSERR_NOERROR);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  EXPECT_EQ(ReadAt(readers.back(), 100, 10), std::vector<std::uint8_t>(content.begin() + 100, content.begin() + 110));
  EXPECT_EQ(mmioClose(readers.back(), 0), MMSYSERR_NOERROR);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(MmioSharedReading, AFileReplacedSinceIsReadAfreshWhileOldReadersKeepTheOld) {
  const std::string path = folder_.File("greeting.wav");
  WriteWholeFile(path, Bytes(100, 0));
  const HMMIO old = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(old, 0u);
  const std::string next = folder_.File("next.wav");
  WriteWholeFile(next, Bytes(100, 50));
  // The rename puts a different file under the same path while the old handle still holds the
  // first one. Sharing by path alone would hand the new reader the old bytes, 0 to 3 instead of 50
  // to 53.
  ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
  const HMMIO fresh = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(fresh, 0u);
  EXPECT_EQ(ReadAt(fresh, 0, 4), Bytes(4, 50));
  EXPECT_EQ(ReadAt(old, 0, 4), Bytes(4, 0));
  EXPECT_EQ(mmioClose(old, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioClose(fresh, 0), MMSYSERR_NOERROR);
}

TEST_F(MmioSharedReading, WritersKeepDescriptorsOfTheirOwn) {
  const std::string path = folder_.File("message.wav");
  WriteWholeFile(path, Bytes(10, 0));
  const int before = OpenDescriptors();
  const HMMIO reader = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
  const HMMIO writer = mmioOpenA(path.c_str(), nullptr, MMIO_READWRITE);
  // Asks for read access only, but creating the file still earns it a descriptor of its own, hence
  // three in all.
  const HMMIO created = mmioOpenA(folder_.File("new.wav").c_str(), nullptr, MMIO_CREATE | MMIO_READ);
  ASSERT_NE(reader, 0u);
  ASSERT_NE(writer, 0u);
  ASSERT_NE(created, 0u);
  EXPECT_EQ(OpenDescriptors(), before + 3);
  // What the writer puts in the file, the reader sees.
  const char x[2] = {'x', 'y'};
  EXPECT_EQ(mmioWrite(writer, x, 2), 2);
  EXPECT_EQ(mmioFlush(writer, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(ReadAt(reader, 0, 2), (std::vector<std::uint8_t>{'x', 'y'}));
  for (HMMIO h : {reader, writer, created}) EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace corvane::platform
