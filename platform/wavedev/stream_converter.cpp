#include "platform/wavedev/stream_converter.h"

#include <algorithm>

#include "corvane/platform/acm.h"

namespace corvane::platform::wavedev {

namespace {

// Source bytes converted per stream call: large enough to keep the calls
// few, small enough to keep the destination area modest.
constexpr std::size_t kChunkBytes = 32 * 1024;

class AcmConverter final : public StreamConverter {
 public:
  AcmConverter(HACMSTREAM stream, std::uint16_t sourceBlock, std::uint32_t destinationRate)
      : stream_(stream), sourceBlock_(sourceBlock), drainRoom_(destinationRate / 4 + 64) {}
  ~AcmConverter() override { acmStreamClose(stream_, 0); }

  bool Convert(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) override {
    // Whole blocks convert straight from the caller's bytes into `out`;
    // only a part block left over from an earlier call is staged first.
    const std::uint8_t* source = bytes;
    std::size_t have = count;
    if (!pending_.empty()) {
      pending_.insert(pending_.end(), bytes, bytes + count);
      source = pending_.data();
      have = pending_.size();
    }
    const bool staged = source != bytes;
    std::size_t used = 0;
    const std::size_t outStart = out.size();
    const auto failed = [&] {
      out.resize(outStart);
      // Nothing of this call counts: all of it is still to convert.
      if (!staged) pending_.assign(bytes, bytes + count);
      return false;
    };
    while (have - used >= sourceBlock_) {
      std::size_t take = std::min(kChunkBytes, have - used);
      take -= take % sourceBlock_;
      if (take == 0) take = sourceBlock_;
      std::uint32_t room = 0;
      if (acmStreamSize(stream_, static_cast<std::uint32_t>(take), &room, ACM_STREAMSIZEF_SOURCE) != 0 ||
          room == 0)
        return failed();
      const std::size_t at = out.size();
      out.resize(at + room);
      ACMSTREAMHEADER h{};
      h.cbStruct = sizeof(h);
      h.pbSrc = const_cast<std::uint8_t*>(source + used);
      h.cbSrcLength = static_cast<std::uint32_t>(take);
      h.pbDst = out.data() + at;
      h.cbDstLength = room;
      if (acmStreamPrepareHeader(stream_, &h, 0) != 0) return failed();
      MMRESULT r = acmStreamConvert(stream_, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
      acmStreamUnprepareHeader(stream_, &h, 0);
      if (r != 0 || h.cbSrcLengthUsed == 0) return failed();
      out.resize(at + h.cbDstLengthUsed);
      used += h.cbSrcLengthUsed;
    }
    if (staged) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    } else {
      pending_.assign(bytes + used, bytes + count);
    }
    return true;
  }

  void Drain(std::vector<std::uint8_t>& out) override {
    // The bytes short of a block go in with the end, without asking for
    // whole blocks: a coding whose part blocks hold samples (G.726) plays
    // them too. What the stream does not take is dropped.
    std::vector<std::uint8_t> part;
    part.swap(pending_);
    std::size_t used = 0;
    std::uint8_t none = 0;
    dest_.resize(drainRoom_);
    // The stream may hand its held output over in more than one portion.
    for (int round = 0; round < 16; ++round) {
      ACMSTREAMHEADER h{};
      h.cbStruct = sizeof(h);
      h.pbSrc = used < part.size() ? part.data() + used : &none;
      h.cbSrcLength = static_cast<std::uint32_t>(part.size() - used);
      h.pbDst = dest_.data();
      h.cbDstLength = static_cast<std::uint32_t>(dest_.size());
      if (acmStreamPrepareHeader(stream_, &h, 0) != 0) return;
      MMRESULT r = acmStreamConvert(stream_, &h, ACM_STREAMCONVERTF_END);
      acmStreamUnprepareHeader(stream_, &h, 0);
      if (r != 0 || h.cbDstLengthUsed == 0) return;
      used += h.cbSrcLengthUsed;
      out.insert(out.end(), dest_.begin(), dest_.begin() + h.cbDstLengthUsed);
    }
  }

 private:
  HACMSTREAM stream_;
  std::size_t sourceBlock_;
  std::size_t drainRoom_;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> dest_;
};

}  // namespace

bool CanConvert(const WAVEFORMATEX* from, const WAVEFORMATEX* to) { return CanConvertFormat(from, to); }

std::unique_ptr<StreamConverter> OpenStreamConverter(const WAVEFORMATEX* from, const WAVEFORMATEX* to) {
  if (from->nBlockAlign == 0) return nullptr;
  HACMSTREAM stream = 0;
  if (acmStreamOpen(&stream, 0, from, to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) return nullptr;
  return std::make_unique<AcmConverter>(stream, from->nBlockAlign, to->nAvgBytesPerSec);
}

}  // namespace corvane::platform::wavedev
