/*
 * Carries audio from one sample layout to another in a chain: source bytes are decoded into
 * interleaved working samples, resampled when the rates differ, and encoded for the destination.
 * Create chooses the stages once and Convert runs them call after call. Between calls kept_ holds
 * input short of a codec block, staged_ holds frames short of an encoder block, and pending_ holds
 * finished output that found no room. Convert delivers pending_ before anything new, which keeps
 * the output in order. A stream finishes with calls that set `end`, and Reset prepares for an
 * unrelated one.
 */
#include "platform/acm/converter.h"

#include <algorithm>
#include <cstring>

#include "platform/acm/frame_loops.h"

namespace corvane::platform::acm {

namespace {

// Frames of output that `frames` input frames give at most.
std::uint64_t OutputFramesFor(std::uint64_t frames, std::uint32_t inRate, std::uint32_t outRate) {
  // Rounds up, so a fraction of a frame counts as a whole one: 100 frames from 44100 to 48000 Hz
  // come to 108.8 and give 109.
  return (frames * outRate + inRate - 1) / inRate;
}

bool WorkInFloat(const SampleLayout& dst) { return !dst.AtMost16Bits(); }

}  // namespace

bool CanConvertLayouts(const SampleLayout& src, const SampleLayout& dst) {
  if (dst.IsBlockCoded() && !CanEncodeBlocks(dst)) return false;
  return WorkChannels(src.channels, dst.channels) != 0;
}

// Members are initialized in the order the header declares them, and the later ones read
// workChannels_ and workFloat_, so those two must stay declared first. Block codings take the
// kSigned16 loops because block codecs exchange 16-bit samples with the rest of the path.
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

// A constructor cannot return failure, so a converter that lacks a stage is discarded here.
// Afterwards a null rate_, decoder_ or encoder_ means that the stage is not needed, and the other
// methods rely on that.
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

// For an encoded destination with 320-frame blocks, 330 output frames joining 319 staged ones make
// 649: two full blocks and a padded third, which matches 330 / 320 + 2 = 3.
std::uint64_t Converter::DestinationBytesFor(std::uint64_t sourceBytes) const {
  // Bytes kept from an earlier call may complete one more block.
  const std::uint64_t keptAtMost = src_.blockAlign - src_.recordBlockAlign;
  const std::uint64_t frames = (sourceBytes + keptAtMost) / src_.blockAlign * src_.framesPerBlock;
  const std::uint64_t out = OutputFramesFor(frames, src_.rate, dst_.rate);
  if (!encoder_) return out * dst_.blockAlign;
  // Staged frames and the padded last block may add one block.
  return (out / dst_.framesPerBlock + 2) * dst_.blockAlign;
}

std::uint64_t Converter::SourceBytesFor(std::uint64_t destinationBytes) const {
  const std::uint64_t frames = destinationBytes / dst_.blockAlign * dst_.framesPerBlock * src_.rate / dst_.rate;
  return frames / src_.framesPerBlock * src_.blockAlign;
}

std::size_t Converter::DecodeSource(const std::uint8_t* src, std::uint32_t blocks, std::uint32_t partBytes,
                                    std::uint8_t* out) {
  // Without a block codec the block count serves as the frame count. The part bytes are 0 here,
  // since Convert takes a part only when there is a decoder.
  if (!decoder_) {
    decode_(src, blocks, src_.channels, workChannels_, out);
    return blocks;
  }
  const std::size_t ch = static_cast<std::size_t>(src_.channels);
  std::size_t frames = static_cast<std::size_t>(blocks) * src_.framesPerBlock;
  blockScratch_.resize((frames + (partBytes > 0 ? src_.framesPerBlock : 0)) * ch);
  decoder_->Decode(src, blocks, blockScratch_.data());
  if (partBytes > 0)
    frames += decoder_->DecodePart(src + static_cast<std::size_t>(blocks) * src_.blockAlign, partBytes,
                                   blockScratch_.data() + frames * ch);
  decode_(reinterpret_cast<const std::uint8_t*>(blockScratch_.data()), frames, src_.channels, workChannels_, out);
  return frames;
}

// Counts in units of dst_.blockAlign, which are blocks rather than frames for an encoded
// destination. Delivered bytes are skipped by moving pendingStart_, and the buffer is emptied once
// all of them have gone.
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

// Convert has called DeliverPending before this, so if pending_ still holds anything, `room` is 0
// and all the new frames queue behind it.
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
  // With 320-frame blocks, 300 staged frames and 100 new ones make 400: one block is encoded and
  // 80 frames stay staged. With `end`, 240 silent frames are added, two blocks are encoded and
  // nothing stays.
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
                                       std::uint32_t dstLength, bool end, bool lastPart) {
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
  // Staged frames already claim part of the room: two free blocks of 320 frames with 100 staged
  // admit 540 more. The comparison guards the unsigned subtraction against wrapping.
  const std::uint64_t roomFrames = room * perUnit > staged ? room * perUnit - staged : 0;
  const std::uint64_t allowedFrames =
      rate_ ? static_cast<std::uint64_t>(capacity) * perUnit * src_.rate / dst_.rate : roomFrames;

  // The source as the codec's blocks see it: bytes kept from the last call
  // come first.
  const std::uint8_t* from = src;
  std::uint32_t have = srcLength;
  const std::size_t kept = kept_.size();
  if (kept > 0) {
    // Joining old and new bytes puts a block that straddles two calls in one piece. From here
    // `from` points into kept_, which must not change until decoding is done.
    kept_.insert(kept_.end(), src, src + srcLength);
    from = kept_.data();
    have = static_cast<std::uint32_t>(kept_.size());
  }
  const std::uint32_t wholeBlocks = have / src_.blockAlign;
  const std::uint32_t blocks =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(wholeBlocks, allowedFrames / src_.framesPerBlock));
  const std::uint32_t partBytes = have - wholeBlocks * src_.blockAlign;
  // The part block that ends the source, once every whole block before it
  // is taken and there is room for a block's frames.
  const bool takePart = end && lastPart && partBytes > 0 && blocks == wholeBlocks && decoder_ &&
                        decoder_->DecodesParts() &&
                        allowedFrames >= static_cast<std::uint64_t>(blocks + 1) * src_.framesPerBlock;
  const std::size_t mostFrames = static_cast<std::size_t>(blocks + (takePart ? 1 : 0)) * src_.framesPerBlock;
  const std::uint32_t part = takePart ? partBytes : 0;
  std::uint8_t* out = dst + static_cast<std::size_t>(written) * dst_.blockAlign;

  if (mostFrames > 0 && directToDestination_) {
    written += static_cast<std::uint32_t>(DecodeSource(from, blocks, part, out));
  } else if (mostFrames > 0 || (end && (rate_ || encoder_))) {
    // An `end` call comes through here even without new frames, because the rate converter may
    // still hold output and staged_ a partial block.
    decoded_.resize(mostFrames * workFrameBytes_);
    const std::size_t frames = mostFrames > 0 ? DecodeSource(from, blocks, part, decoded_.data()) : 0;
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

  // Source bytes used: with record blocks smaller than the codec's, all of
  // them once every whole block is taken, what is short of a block being
  // kept for the next call.
  const std::uint32_t taken = blocks * src_.blockAlign + part;
  if (src_.recordBlockAlign < src_.blockAlign && blocks == wholeBlocks) {
    // With kept bytes, `from` points into kept_ itself, and a vector must not be assigned from its
    // own range, so the front is erased instead.
    if (kept > 0)
      kept_.erase(kept_.begin(), kept_.begin() + taken);
    else
      kept_.assign(from + taken, from + have);
    progress.sourceUsed = srcLength;
  } else if (taken >= kept) {
    // With 4-byte blocks, 3 kept bytes and 10 new ones hold three whole blocks. If only one fits,
    // 4 bytes are taken, 1 of them new, and the caller has to offer the other 9 again.
    kept_.clear();
    progress.sourceUsed = static_cast<std::uint32_t>(taken - kept);
  } else {
    // No block was taken, as kept_ started out shorter than one. The bytes joined above are
    // dropped because the caller is told that none were used.
    kept_.resize(kept);
    progress.sourceUsed = 0;
  }
  progress.destinationUsed = written * dst_.blockAlign;
  return progress;
}

// Staged frames and undelivered output are discarded, not flushed. The chosen loops and the codec
// objects stay in use.
void Converter::Reset() {
  if (rate_) rate_->Clear();
  if (decoder_) decoder_->Reset();
  if (encoder_) encoder_->Reset();
  staged_.clear();
  kept_.clear();
  pending_.clear();
  pendingStart_ = 0;
}

}  // namespace corvane::platform::acm
