#include "platform/acm/converter.h"

#include <algorithm>
#include <cstring>

#include "platform/acm/frame_loops.h"
#include "platform/acm/ima_adpcm_block.h"

namespace corvane::platform::acm {

namespace {

// Frames of output that `frames` input frames give at most.
std::uint64_t OutputFramesFor(std::uint64_t frames, std::uint32_t inRate, std::uint32_t outRate) {
  return (frames * outRate + inRate - 1) / inRate;
}

bool WorkInFloat(const SampleLayout& dst) { return !dst.AtMost16Bits(); }

}  // namespace

bool CanConvertLayouts(const SampleLayout& src, const SampleLayout& dst) {
  if (dst.IsBlockCoded()) return false;  // no ADPCM encoder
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
      encode_(EncodeLoopFor(dst.coding, workFloat_)) {
  if (src.IsBlockCoded()) blockScratch_.resize(static_cast<std::size_t>(src.framesPerBlock) * static_cast<std::size_t>(src.channels));
}

Converter::~Converter() = default;

std::unique_ptr<Converter> Converter::Create(const SampleLayout& src, const SampleLayout& dst) {
  if (!CanConvertLayouts(src, dst)) return nullptr;
  std::unique_ptr<Converter> c(new Converter(src, dst));
  if (!c->decode_ || !c->encode_) return nullptr;
  if (src.rate != dst.rate) {
    c->rate_ = std::make_unique<RateConverter>(src.rate, dst.rate, c->workChannels_, c->workFloat_);
    if (!c->rate_->ok()) return nullptr;
  }
  return c;
}

std::uint64_t Converter::DestinationBytesFor(std::uint64_t sourceBytes) const {
  const std::uint64_t frames = sourceBytes / src_.blockAlign * src_.framesPerBlock;
  return OutputFramesFor(frames, src_.rate, dst_.rate) * dst_.blockAlign;
}

std::uint64_t Converter::SourceBytesFor(std::uint64_t destinationBytes) const {
  const std::uint64_t frames = destinationBytes / dst_.blockAlign * src_.rate / dst_.rate;
  return frames / src_.framesPerBlock * src_.blockAlign;
}

void Converter::DecodeBlocks(const std::uint8_t* src, std::uint32_t blocks, std::uint8_t* out) {
  if (!src_.IsBlockCoded()) {
    decode_(src, blocks, src_.channels, workChannels_, out);
    return;
  }
  const std::size_t blockOut = static_cast<std::size_t>(src_.framesPerBlock) * workFrameBytes_;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    DecodeImaAdpcmBlock(src + static_cast<std::size_t>(b) * src_.blockAlign, src_.blockAlign, src_.channels,
                        src_.framesPerBlock, blockScratch_.data());
    decode_(reinterpret_cast<const std::uint8_t*>(blockScratch_.data()), src_.framesPerBlock, src_.channels,
            workChannels_, out + b * blockOut);
  }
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
  const std::uint64_t allowedFrames =
      rate_ ? static_cast<std::uint64_t>(capacity) * src_.rate / dst_.rate : room;
  const std::uint32_t blocks = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(srcLength / src_.blockAlign, allowedFrames / src_.framesPerBlock));
  const std::size_t frames = static_cast<std::size_t>(blocks) * src_.framesPerBlock;
  std::uint8_t* out = dst + static_cast<std::size_t>(written) * dst_.blockAlign;

  if (frames > 0 && directToDestination_) {
    DecodeBlocks(src, blocks, out);
    written += static_cast<std::uint32_t>(frames);
  } else if (frames > 0 || (end && rate_)) {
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
    written += Emit(work, workFrames, out, room);
  }
  progress.sourceUsed = blocks * src_.blockAlign;
  progress.destinationUsed = written * dst_.blockAlign;
  return progress;
}

void Converter::Reset() {
  if (rate_) rate_->Clear();
  pending_.clear();
  pendingStart_ = 0;
}

}  // namespace corvane::platform::acm
