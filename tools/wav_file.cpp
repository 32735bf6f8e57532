/*
 * Holds audio in memory as a format plus raw bytes, moves it to and from RIFF/WAVE files, and
 * converts it between formats with the platform's audio compression manager. Samples become such a
 * block through Pcm16 and come back through Samples16; ReadWav and Convert each return a new
 * block. The functions share no state, and those that open a file or stream handle here close it
 * before returning. ReadWav and Convert report failure as an empty optional, with the reason in
 * the caller's error string if one was given, while WriteWav returns a result code.
 */
#include "tools/wav_file.h"

#include <algorithm>
#include <cstring>

#include "corvane/platform/acm.h"
#include "corvane/platform/mmio.h"
#include "platform/wavfile/wav_file.h"

namespace corvane::tools {

namespace pf = corvane::platform;

namespace {

// Closes the file on every way out.
class File {
 public:
  explicit File(pf::HMMIO h) : h_(h) {}
  ~File() {
    // A handle of 0 means there is nothing to close, as after a failed open in ReadWav.
    if (h_ != 0) pf::mmioClose(h_, 0);
  }
  // Not copyable, because two owners would close the same handle twice.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  pf::HMMIO get() const { return h_; }
  // Closes now and reports the close's result (it writes what is buffered).
  pf::MMRESULT Close() {
    const pf::MMRESULT r = pf::mmioClose(h_, 0);
    h_ = 0;
    return r;
  }

 private:
  pf::HMMIO h_;
};

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// Uses the format's stated byte rate: 32000 bytes at 16000 bytes per second give 2.0. A rate of
// zero gives 0.0 instead of a division by zero.
double Audio::Seconds() const {
  return format.nAvgBytesPerSec == 0 ? 0.0 : static_cast<double>(bytes.size()) / format.nAvgBytesPerSec;
}

pf::WAVEFORMATEX PcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
  pf::WAVEFORMATEX f{};
  f.wFormatTag = pf::WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  // A block is one sample for each channel: 16-bit stereo gives 16 / 8 * 2 = 4 bytes, and at 44100
  // Hz a byte rate of 176400.
  f.nBlockAlign = static_cast<std::uint16_t>(bits / 8 * channels);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// The byte rate and cbSize are not compared, so formats that differ only there count as the same
// and Convert returns the audio unchanged.
bool SameFormat(const pf::WAVEFORMATEX& a, const pf::WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
         a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign;
}

std::string DescribeFormat(const pf::WAVEFORMATEX& f) {
  std::string s = std::to_string(f.nSamplesPerSec) + " Hz " + std::to_string(f.wBitsPerSample) + "-bit ";
  s += f.nChannels == 1 ? "mono" : f.nChannels == 2 ? "stereo" : std::to_string(f.nChannels) + " channels";
  if (f.wFormatTag != pf::WAVE_FORMAT_PCM) s += " (format tag " + std::to_string(f.wFormatTag) + ")";
  return s;
}

Audio Pcm16(std::uint32_t rate, const std::vector<std::int16_t>& samples) {
  Audio a;
  a.format = PcmFormat(rate, 16, 1);
  a.bytes.resize(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Going through unsigned makes the shift below bring in zeros. The low byte is stored first
    // whatever the host's byte order: -2 becomes 0xFFFE, stored as FE FF.
    const auto v = static_cast<std::uint16_t>(samples[i]);
    a.bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    a.bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return a;
}

// Reverses Pcm16's byte packing without looking at the format, so the caller must pass 16-bit
// audio. Channels stay interleaved, and an odd last byte is dropped: 5 bytes give 2 samples.
std::vector<std::int16_t> Samples16(const Audio& audio) {
  std::vector<std::int16_t> out(audio.bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(audio.bytes[2 * i] | (audio.bytes[2 * i + 1] << 8));
  return out;
}

ResultCode WriteWav(const std::string& path, const Audio& audio) {
  pf::WAVEFORMATEX format = audio.format;
  format.cbSize = 0;  // plain PCM: no extra format bytes
  return pf::wavfile::WriteWavFile(path, format, audio.bytes);
}

std::optional<Audio> ReadWav(const std::string& path, std::string* error) {
  pf::MMIOINFO info{};
  File file(pf::mmioOpenA(path.c_str(), &info, pf::MMIO_READ | pf::MMIO_ALLOCBUF));
  if (file.get() == 0) {
    Fail(error, "cannot open (error " + std::to_string(info.wErrorRet) + ")");
    return std::nullopt;
  }
  pf::MMCKINFO riff{};
  riff.fccType = pf::mmioStringToFOURCCA("WAVE", 0);
  if (pf::mmioDescend(file.get(), &riff, nullptr, pf::MMIO_FINDRIFF) != 0) {
    Fail(error, "not a RIFF/WAVE file");
    return std::nullopt;
  }
  pf::MMCKINFO fmt{};
  // The conversion pads short names with blanks, so this matches the four-character chunk name
  // "fmt ".
  fmt.ckid = pf::mmioStringToFOURCCA("fmt", 0);
  // The size is looked at only once the chunk was found. 16 bytes is the length of the PCM fields,
  // without the cbSize that may follow them.
  if (pf::mmioDescend(file.get(), &fmt, &riff, pf::MMIO_FINDCHUNK) != 0 || fmt.cksize < 16) {
    Fail(error, "no usable \"fmt \" chunk");
    return std::nullopt;
  }
  Audio audio;
  // A longer chunk is cut to what the structure holds, so the read can't run past it. The ascend
  // then skips the remainder, and the search for "data" starts at a chunk boundary.
  const auto formatBytes = static_cast<std::int32_t>(std::min<std::uint32_t>(fmt.cksize, sizeof audio.format));
  if (pf::mmioRead(file.get(), reinterpret_cast<char*>(&audio.format), formatBytes) != formatBytes ||
      pf::mmioAscend(file.get(), &fmt, 0) != 0) {
    Fail(error, "cannot read the \"fmt \" chunk");
    return std::nullopt;
  }
  // Convert takes a remainder by the block size, so a zero must not get past this point.
  if (audio.format.nBlockAlign == 0 || audio.format.nAvgBytesPerSec == 0) {
    Fail(error, "format has no block size or byte rate");
    return std::nullopt;
  }
  pf::MMCKINFO data{};
  data.ckid = pf::mmioStringToFOURCCA("data", 0);
  if (pf::mmioDescend(file.get(), &data, &riff, pf::MMIO_FINDCHUNK) != 0) {
    Fail(error, "no \"data\" chunk");
    return std::nullopt;
  }
  audio.bytes.resize(data.cksize);
  const auto want = static_cast<std::int32_t>(data.cksize);
  if (want > 0 && pf::mmioRead(file.get(), reinterpret_cast<char*>(audio.bytes.data()), want) != want) {
    Fail(error, "the \"data\" chunk is shorter than its header says");
    return std::nullopt;
  }
  return audio;
}

std::optional<Audio> Convert(const Audio& audio, const pf::WAVEFORMATEX& to, std::string* error) {
  if (SameFormat(audio.format, to)) return audio;
  pf::HACMSTREAM stream = 0;
  pf::WAVEFORMATEX from = audio.format;
  pf::WAVEFORMATEX target = to;
  if (pf::MMRESULT r = pf::acmStreamOpen(&stream, 0, &from, &target, nullptr, 0, 0, 0)) {
    Fail(error, "no conversion from " + DescribeFormat(from) + " to " + DescribeFormat(to) + " (error " +
                    std::to_string(r) + ")");
    return std::nullopt;
  }
  Audio out;
  out.format = to;
  // Whole source in one header; the stream keeps what its rate converter
  // releases late, and the end flag drains it.
  std::vector<std::uint8_t> source = audio.bytes;
  // Drops an incomplete block at the end: 10 bytes with 4-byte blocks become 8. The source's block
  // size must not be zero.
  source.resize(source.size() - source.size() % from.nBlockAlign);
  std::uint32_t room = 0;
  pf::acmStreamSize(stream, static_cast<std::uint32_t>(source.size()), &room, pf::ACM_STREAMSIZEF_SOURCE);
  // The estimate needn't cover the whole output, because each pass appends what it produced and
  // the next one reuses this area.
  std::vector<std::uint8_t> dest(room + 4096u);
  pf::ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = source.data();
  header.cbSrcLength = static_cast<std::uint32_t>(source.size());
  header.pbDst = dest.data();
  header.cbDstLength = static_cast<std::uint32_t>(dest.size());
  bool ok = pf::acmStreamPrepareHeader(stream, &header, 0) == 0;
  // The prepared areas stay in place: what a pass leaves unconsumed moves
  // to the front of the source area for the next one.
  std::uint32_t left = header.cbSrcLength;
  for (int pass = 0; ok && pass < 1000; ++pass) {
    header.cbSrcLength = left;
    if (pf::acmStreamConvert(stream, &header, pf::ACM_STREAMCONVERTF_BLOCKALIGN | pf::ACM_STREAMCONVERTF_END) != 0) {
      ok = false;
      break;
    }
    out.bytes.insert(out.bytes.end(), dest.data(), dest.data() + header.cbDstLengthUsed);
    const std::uint32_t used = header.cbSrcLengthUsed;
    // The two ranges can overlap, hence memmove: with 400 of 1000 bytes used, the 600 left move
    // from offset 400 to 0.
    std::memmove(source.data(), source.data() + used, left - used);
    left -= used;
    // Running out of source is not enough to stop, since the converter may still be releasing held
    // samples. The loop goes on until a pass neither consumes nor produces.
    if (used == 0 && header.cbDstLengthUsed == 0) break;
  }
  // The passes changed this length, and unpreparing needs the one the header was prepared with.
  header.cbSrcLength = static_cast<std::uint32_t>(source.size());
  pf::acmStreamUnprepareHeader(stream, &header, 0);
  pf::acmStreamClose(stream, 0);
  // Checked only after the header and stream are released, which is why a failed pass breaks out
  // of the loop instead of returning.
  if (!ok) {
    Fail(error, "the conversion to " + DescribeFormat(to) + " failed");
    return std::nullopt;
  }
  return out;
}

}  // namespace corvane::tools
