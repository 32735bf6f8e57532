// Helpers for tests on real files: a temporary folder removed afterwards,
// whole-file reads and writes, little-endian fields, and the sox tools
// looked up on PATH.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane::testing {

// Gives tests a folder of their own on disk, byte-level access to files in it, and a way to run
// outside programs. The folder is made on construction and removed with its contents on
// destruction, so files named through File() last no longer than the object. Byte vectors link the
// helpers: RiffBytes builds one, WriteWholeFile stores it, ReadWholeFile loads it and U32At picks
// a field from it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-mmio-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable string. On failure it
    // returns null and path_ stays empty, which ok() reports.
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
  }
  ~TempFolder() {
    // Takes the error of remove_all, because an exception leaving a destructor would end the
    // program.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  bool ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes 01 02 00 00 give 0x0201. at() throws if fewer than four bytes remain.
inline std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
         static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// Builds RIFF bytes: Tag("RIFF") appends four characters, U32(n) a
// little-endian 32-bit value, Raw(bytes) anything.
class RiffBytes {
 public:
  // Reads exactly four characters, so short names need their blank, as in "fmt ".
  RiffBytes& Tag(const char* four) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(four[i]));
    return *this;
  }
  RiffBytes& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  RiffBytes& U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  RiffBytes& Raw(std::size_t count, std::uint8_t value = 0) {
    for (std::size_t i = 0; i < count; ++i) bytes_.push_back(value);
    return *this;
  }
  // A 16-byte PCM format chunk.
  RiffBytes& PcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    // Bytes per frame: 2 channels of 16 bits give 4.
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    return Tag("fmt ").U32(16).U16(1).U16(channels).U32(rate).U32(rate * align).U16(align).U16(bits);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The full path of a program on PATH, or empty.
inline std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // Without a further colon, find gives npos, which is cut to the length. The last entry is then
    // tried and start moves past the end, which stops the loop.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / program;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    start = end + 1;
  }
  return {};
}

// Runs a command; its standard output, and its exit status in *status.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  *status = ::pclose(pipe);
  // The status is pclose's wait status, not the bare exit code: 0 is success, but exit code 1
  // arrives as 256 on Linux.
  return out;
}

}  // namespace corvane::testing
