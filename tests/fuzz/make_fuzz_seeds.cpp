// Writes the seed files of the fuzz targets that sox cannot make: G.722
// and G.726 wave files coded by the codec library, wave files with the
// broken sizes other writers leave, and inputs of the conversion-stream
// target for each coding it picks.
//   make_fuzz_seeds WAV_SEED_DIR ACM_SEED_DIR
#include <spandsp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wave files store numbers low byte first, so the bytes are split by shifting whatever the host's
// own order: 0x0064 goes out as 64 00.
void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so the tag must have at least four.
void PutTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The fields stand in the order Wave writes them. None is worked out from another, so a caller can
// state a byte rate or block size that does not fit the data.
struct Fmt {
  std::uint16_t tag, channels;
  std::uint32_t rate, bytesPerSecond;
  std::uint16_t align, bits;
  Bytes extra;
};

// A wave file; `riffSize` and `dataSize` replace the true sizes when set.
Bytes Wave(const Fmt& f, const Bytes& data, std::int64_t riffSize = -1, std::int64_t dataSize = -1) {
  Bytes fmt;
  Put16(fmt, f.tag);
  Put16(fmt, f.channels);
  Put32(fmt, f.rate);
  Put32(fmt, f.bytesPerSecond);
  Put16(fmt, f.align);
  Put16(fmt, f.bits);
  // The extension size is written even when it is zero, so the fmt chunk has at least 16 + 2 = 18
  // bytes, and 20 with two extra bytes.
  Put16(fmt, static_cast<std::uint16_t>(f.extra.size()));
  fmt.insert(fmt.end(), f.extra.begin(), f.extra.end());
  Bytes body;
  PutTag(body, "WAVE");
  PutTag(body, "fmt ");
  Put32(body, static_cast<std::uint32_t>(fmt.size()));
  body.insert(body.end(), fmt.begin(), fmt.end());
  // RIFF chunks start on even offsets; the pad byte is not counted in the size written above.
  if (fmt.size() & 1) body.push_back(0);
  PutTag(body, "data");
  // The default is -1 because 0 is a size a caller may want to force; the 64-bit parameter also
  // lets 0xFFFFFFFF through as a positive number.
  Put32(body, dataSize >= 0 ? static_cast<std::uint32_t>(dataSize) : static_cast<std::uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  Bytes file;
  PutTag(file, "RIFF");
  Put32(file, riffSize >= 0 ? static_cast<std::uint32_t>(riffSize) : static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<std::int16_t> Tone(int rate, double seconds) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(rate * seconds));
  // The two sines peak at 9000 + 3000 = 12000 at most, so the cast to 16 bits cannot overflow.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(9000 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / rate) +
                                       3000 * std::sin(2 * 3.14159265358979 * 2100 * static_cast<double>(i) / rate));
  return out;
}

Bytes G726(int bits, const std::vector<std::int16_t>& pcm, int packing = G726_PACKING_RIGHT) {
  // The codec takes a bit rate: 8000 samples a second of 3 bits each is 24000.
  g726_state_t* s = g726_init(nullptr, bits * 8000, G726_ENCODING_LINEAR, packing);
  // A code has at most 5 bits, so a byte per sample is room enough; the encoder's count then cuts
  // the buffer down, 800 samples of 3 bits to 300 bytes.
  Bytes out(pcm.size());
  out.resize(static_cast<std::size_t>(g726_encode(s, out.data(), pcm.data(), static_cast<int>(pcm.size()))));
  g726_free(s);
  return out;
}

Bytes G722(const std::vector<std::int16_t>& pcm) {
  // At 64000 bit/s one byte covers two samples, so 1600 samples become 800 bytes.
  g722_encode_state_t* s = g722_encode_init(nullptr, 64000, 0);
  Bytes out(pcm.size());
  out.resize(static_cast<std::size_t>(g722_encode(s, out.data(), pcm.data(), static_cast<int>(pcm.size()))));
  g722_encode_free(s);
  return out;
}

Bytes Pcm16(const std::vector<std::int16_t>& pcm) {
  Bytes out;
  for (std::int16_t v : pcm) Put16(out, static_cast<std::uint16_t>(v));
  return out;
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may fail to reach the disk only at the close, so its result counts too, and the
  // file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WAV_SEED_DIR ACM_SEED_DIR\n", argv[0]);
    return 2;
  }
  const std::string wav = argv[1], acm = argv[2];
  bool ok = true;
  const auto tone8k = Tone(8000, 0.1), tone16k = Tone(16000, 0.1);
  // Eight codes of n bits fill n bytes, hence a block of n bytes and 8000 * n / 8 = 1000 * n bytes
  // a second.
  for (int bits = 2; bits <= 5; ++bits)
    ok &= Write(wav + "/g726_" + std::to_string(bits) + "bit.wav",
                Wave({0x0064, 1, 8000, 1000u * bits, static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(bits), {}},
                     G726(bits, tone8k)));
  ok &= Write(wav + "/g721.wav", Wave({0x0040, 1, 8000, 4000, 1, 4, {0, 0}}, G726(4, tone8k)));
  ok &= Write(wav + "/g722.wav", Wave({0x0065, 1, 16000, 8000, 1, 4, {}}, G722(tone16k)));
  // The tags ffmpeg writes (G.726 from each byte's high bit, in single
  // bytes or groups of 8 codes), and registered G.726 in single bytes.
  ok &= Write(wav + "/g726_ffmpeg_3bit.wav",
              Wave({0x0045, 1, 8000, 3000, 3, 3, {}}, G726(3, tone8k, G726_PACKING_LEFT)));
  ok &= Write(wav + "/g726_ffmpeg_4bit.wav",
              Wave({0x0045, 1, 8000, 4000, 1, 4, {}}, G726(4, tone8k, G726_PACKING_LEFT)));
  // The data is the same as in g726_5bit.wav; only the block size differs, 1 instead of 5.
  ok &= Write(wav + "/g726_5bit_single_bytes.wav", Wave({0x0064, 1, 8000, 5000, 1, 5, {}}, G726(5, tone8k)));
  ok &= Write(wav + "/g722_ffmpeg.wav", Wave({0x028F, 1, 16000, 16000, 1, 4, {}}, G722(tone16k)));

  const Fmt pcm{1, 1, 8000, 16000, 2, 16, {}};
  const Bytes data = Pcm16(tone8k);
  ok &= Write(wav + "/streamed_data_size.wav", Wave(pcm, data, -1, 0xFFFFFFFF));
  ok &= Write(wav + "/riff_size_zero.wav", Wave(pcm, data, 0));
  // Twenty bytes end inside the fmt chunk: 12 go to the WAVE tag and the chunk header, leaving 8
  // of its 18.
  ok &= Write(wav + "/riff_size_too_small.wav", Wave(pcm, data, 20));
  // The block size of 32768 is larger than the 1024 bytes of data, and the extension's 505 samples
  // per block belong to mono blocks of 256 bytes: (256 - 4) * 2 + 1.
  ok &= Write(wav + "/ima_block_mismatch.wav", Wave({0x0011, 1, 8000, 16000, 0x8000, 4, {0xF9, 0x01}}, Bytes(1024, 0x5A)));

  // The conversion target: source pick, destination pick, 28 bytes of
  // Microsoft ADPCM coefficients (the standard seven pairs), then data.
  const std::int16_t coefficients[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
  // A fixed start makes every run write the same bytes. The state carries on from one source to
  // the next, so changing the count of noise bytes changes the later seeds too.
  std::uint32_t lcg = 12345;
  for (int source = 0; source < 16; ++source) {
    Bytes input = {static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(source % 6)};
    const auto* c = reinterpret_cast<const std::uint8_t*>(coefficients);
    input.insert(input.end(), c, c + sizeof coefficients);
    if (source == 0) {
      input.insert(input.end(), data.begin(), data.end());
    } else {
      for (int i = 0; i < 1500; ++i) {
        lcg = lcg * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after short
        // periods.
        input.push_back(static_cast<std::uint8_t>(lcg >> 16));
      }
    }
    ok &= Write(acm + "/source_" + std::to_string(source) + ".bin", input);
  }
  if (!ok) std::fprintf(stderr, "make_fuzz_seeds: could not write every seed\n");
  return ok ? 0 : 1;
}
