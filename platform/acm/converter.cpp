#include "platform/acm/converter.h"

#include <algorithm>
#include <cstring>

#include "platform/acm/frame_loops.h"

namespace corvane::platform::acm {

namespace {

// Frames of output that `frames` input frames give at most.
std::uint64_t OutputFramesFor(std::uint64_t frames, std::uint32_t inRate, std::uint32_t outRate) {
  return (frames * outRate + inRate - 1) / inRate;
}

bool WorkInFloat(const SampleLayout& dst) { return !dst.AtMost16Bits(); }

}  // namespace

bool CanConvertLayouts(const SampleLayout& src, const SampleLayout& dst) {
  if (dst.IsBlockCoded() && !CanEncodeBlocks(dst)) return false;
  return WorkChannels(src.channels, dst.channels) != 0;
}

Converter::Converter(const SampleLayout& src, const SampleLayout& dst)
    : src_(src),
      dst_(dst),
      workChannels_(WorkChannels(src.channels, dst.channels)),
      workFloat_(WorkInFloat(dst)),
      workFrameBytes_(static_cast<std::size_t>(workChannels_) * (workFloat_ ? sizeof(float) : sizeof(std::int16_t))),
      directToDestination_(src.rate == dst.rate && workChannels_ == dst.channels &&
                           dst.coding == (workFloat_ ? SampleCoding::kFloat32 : SampleCoding::kSigned16)),
      decode_(DecodeLoopFor(src.IsBlockCoded() ? SampleCoding::kSigned16 : src.coding, workFloat_)),
      encode_(EncodeLoopFor(dst.IsBlockCoded() ? SampleCoding::kSigned16 : dst.coding, workFloat_)) {
  if (src.IsBlockCoded()) decoder_ = MakeBlockDecoder(src);
  if (dst.IsBlockCoded()) encoder_ = MakeBlockEncoder(dst);
}

Converter::~Converter() = default;

std::unique_ptr<Converter> Converter::Create(const SampleLayout& src, const SampleLayout& dst) {
  if (!CanConvertLayouts(src, dst)) return nullptr;
  std::unique_ptr<Converter> c(new Converter(src, dst));
  if (!c->decode_ || !c->encode_) return nullptr;
  if ((src.IsBlockCoded() && !c->decoder_) || (dst.IsBlockCoded() && !c->encoder_)) return nullptr;
  if (src.rate != dst.rate) {
    c->rate_ = std::make_unique<RateConverter>(src.rate, dst.rate, c->workChannels_, c->workFloat_);
    if (!c->rate_->ok()) return nullptr;
  }
  return c;
}

std::uint64_t Converter::DestinationBytesFor(std::uint64_t sourceBytes) const {
  const std::uint64_t frames = sourceBytes / src_.blockAlign * src_.framesPerBlock;
  const std::uint64_t out = OutputFramesFor(frames, src_.rate, dst_.rate);
  if (!encoder_) return out * dst_.blockAlign;
  // Staged frames and the padded last block may add one block.
  return (out / dst_.framesPerBlock + 2) * dst_.blockAlign;
}

std::uint64_t Converter::SourceBytesFor(std::uint64_t destinationBytes) const {
  const std::uint64_t frames = destinationBytes / dst_.blockAlign * dst_.framesPerBlock * src_.rate / dst_.rate;
  return frames / src_.framesPerBlock * src_.blockAlign;
}

void Converter::DecodeBlocks(const std::uint8_t* src, std::uint32_t blocks, std::uint8_t* out) {
  if (!decoder_) {
    decode_(src, blocks, src_.channels, workChannels_, out);
    return;
  }
  const std::size_t frames = static_cast<std::size_t>(blocks) * src_.framesPerBlock;
  blockScratch_.resize(frames * static_cast<std::size_t>(src_.channels));
  decoder_->Decode(src, blocks, blockScratch_.data());
  decode_(reinterpret_cast<const std::uint8_t*>(blockScratch_.data()), frames, src_.channels, workChannels_, out);
}

std::uint32_t Converter::DeliverPending(std::uint8_t* dst, std::uint32_t roomFrames) {
  const std::size_t available = (pending_.size() - pendingStart_) / dst_.blockAlign;
  const std::uint32_t frames = static_cast<std::uint32_t>(std::min<std::size_t>(available, roomFrames));
  const std::size_t bytes = static_cast<std::size_t>(frames) * dst_.blockAlign;
  if (bytes) std::memcpy(dst, pending_.data() + pendingStart_, bytes);
  pendingStart_ += bytes;
  if (pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
  }
  return frames;
}

std::uint32_t Converter::Emit(const std::uint8_t* work, std::size_t frames, std::uint8_t* dst, std::uint32_t room) {
  const std::uint32_t now = static_cast<std::uint32_t>(std::min<std::size_t>(frames, room));
  encode_(work, now, workChannels_, dst_.channels, dst);
  if (frames > now) {
    const std::size_t rest = frames - now;
    const std::size_t at = pending_.size();
    pending_.resize(at + rest * dst_.blockAlign);
    encode_(work + now * workFrameBytes_, rest, workChannels_, dst_.channels, pending_.data() + at);
  }
  return now;
}

std::uint32_t Converter::EmitBlocks(const std::uint8_t* work, std::size_t frames, std::uint8_t* dst,
                                    std::uint32_t room, bool end) {
  const std::size_t ch = static_cast<std::size_t>(dst_.channels);
  const std::size_t blockFrames = dst_.framesPerBlock;
  std::size_t staged = staged_.size() / ch;
  staged_.resize((staged + frames) * ch);
  encode_(work, frames, workChannels_, dst_.channels, reinterpret_cast<std::uint8_t*>(staged_.data() + staged * ch));
  staged += frames;
  if (end && staged % blockFrames != 0) {
    staged += blockFrames - staged % blockFrames;
    staged_.resize(staged * ch, 0);
  }
  const std::size_t blocks = staged / blockFrames;
  if (blocks > 0) {
    const std::size_t at = pending_.size();
    pending_.resize(at + blocks * dst_.blockAlign);
    encoder_->Encode(staged_.data(), static_cast<std::uint32_t>(blocks), pending_.data() + at);
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(blocks * blockFrames * ch));
  }
  return DeliverPending(dst, room);
}

Converter::Progress Converter::Convert(const std::uint8_t* src, std::uint32_t srcLength, std::uint8_t* dst,
                                       std::uint32_t dstLength, bool end) {
  Progress progress;
  const std::uint32_t capacity = dstLength / dst_.blockAlign;
  std::uint32_t written = DeliverPending(dst, capacity);
  const std::uint32_t room = capacity - written;

  // Take the source blocks whose output, at the nominal ratio, fits in the
  // destination. The rate converter releases its output in bursts; what a
  // burst brings beyond the room is kept for the next call. Since the
  // output never runs ahead of the nominal ratio, that backlog stays within
  // one burst. Without a rate change output equals input and nothing is
  // ever kept back.
  // An encoded destination counts in blocks of framesPerBlock frames.
  const std::uint64_t perUnit = encoder_ ? dst_.framesPerBlock : 1;
  const std::uint64_t staged = encoder_ ? staged_.size() / static_cast<std::size_t>(dst_.channels) : 0;
  const std::uint64_t roomFrames = room * perUnit > staged ? room * perUnit - staged : 0;
  const std::uint64_t allowedFrames =
      rate_ ? static_cast<std::uint64_t>(capacity) * perUnit * src_.rate / dst_.rate : roomFrames;
  const std::uint32_t blocks = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(srcLength / src_.blockAlign, allowedFrames / src_.framesPerBlock));
  const std::size_t frames = static_cast<std::size_t>(blocks) * src_.framesPerBlock;
  std::uint8_t* out = dst + static_cast<std::size_t>(written) * dst_.blockAlign;

  if (frames > 0 && directToDestination_) {
    DecodeBlocks(src, blocks, out);
    written += static_cast<std::uint32_t>(frames);
  } else if (frames > 0 || (end && (rate_ || encoder_))) {
    decoded_.resize(frames * workFrameBytes_);
    if (frames > 0) DecodeBlocks(src, blocks, decoded_.data());
    const std::uint8_t* work = decoded_.data();
    std::size_t workFrames = frames;
    if (rate_) {
      resampled_.clear();
      rate_->Process(decoded_.data(), frames, resampled_);
      if (end) rate_->Drain(resampled_);
      work = resampled_.data();
      workFrames = resampled_.size() / workFrameBytes_;
    }
    written += encoder_ ? EmitBlocks(work, workFrames, out, room, end) : Emit(work, workFrames, out, room);
  }
  progress.sourceUsed = blocks * src_.blockAlign;
  progress.destinationUsed = written * dst_.blockAlign;
  return progress;
}

void Converter::Reset() {
  if (rate_) rate_->Clear();
  if (decoder_) decoder_->Reset();
  if (encoder_) encoder_->Reset();
  staged_.clear();
  pending_.clear();
  pendingStart_ = 0;
}

}  // namespace corvane::platform::acm
