/*
 * Builds a WAV file in memory and writes it in one go, and owns the temporary folder such files
 * live in. The folder is made by the constructor and emptied and removed by the destructor.
 * RunCalls declares it before the calls, so it is destroyed after them.
 */
#include "bench/capacity/prompt_file.h"

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace corvane::bench {

namespace {

// Lowest byte first, as WAV needs: 8000 (0x1F40) in 4 bytes becomes 40 1F 00 00.
void PutLe(std::vector<unsigned char>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

TempFolder::TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the X's in place, hence the writable string. On failure path_ stays empty,
  // which ok() reports and the destructor takes as nothing to remove.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-capacity-XXXXXX";
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  // Only files the run made are in here, no sub-folders.
  if (DIR* d = ::opendir(path_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((path_ + "/" + name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(path_.c_str());
}

std::uint64_t WritePrompt(const std::string& path, PromptFormat format, double seconds) {
  const std::uint32_t frames = static_cast<std::uint32_t>(std::lround(seconds * format.rate));
  const std::uint32_t block = 2u * format.channels;
  // The longest prompt the options allow, 600 s of 44.1 kHz stereo, is 105,840,000 bytes and fits
  // 32 bits.
  const std::uint32_t dataBytes = frames * block;
  std::vector<unsigned char> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36.
  PutLe(out, 36 + dataBytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, format.channels, 2);
  PutLe(out, format.rate, 4);
  PutLe(out, format.rate * block, 4);
  PutLe(out, block, 2);
  PutLe(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  PutLe(out, dataBytes, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / format.rate;
    // The amplitudes add up to 0.3, so samples stay within about 9830 and cannot overflow 16 bits.
    const double v = 0.2 * std::sin(2 * std::numbers::pi * 440.0 * t) + 0.1 * std::sin(2 * std::numbers::pi * 620.0 * t);
    const auto sample = static_cast<std::int16_t>(std::lround(v * 32767.0));
    for (std::uint16_t c = 0; c < format.channels; ++c) PutLe(out, static_cast<std::uint16_t>(sample), 2);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first so that the file is closed even after a short write; its own failure counts
  // too, as buffered bytes may be lost there.
  return std::fclose(f) == 0 && written ? dataBytes : 0;
}

}  // namespace corvane::bench
