#include "platform/acm/block_codec.h"

namespace corvane::platform::acm {

std::unique_ptr<BlockDecoder> MakeBlockDecoder(const SampleLayout& layout) {
  switch (layout.coding) {
    case SampleCoding::kImaAdpcm: return MakeImaAdpcmDecoder(layout);
    case SampleCoding::kMsAdpcm: return MakeMsAdpcmDecoder(layout);
    case SampleCoding::kGsm610: return MakeGsm610Decoder();
    case SampleCoding::kG722: return MakeG722Decoder();
    case SampleCoding::kG726: return MakeG726Decoder(layout);
    default: return nullptr;
  }
}

bool CanEncodeBlocks(const SampleLayout& layout) {
  return (layout.coding == SampleCoding::kImaAdpcm && layout.channels <= 2) || layout.coding == SampleCoding::kGsm610;
}

std::unique_ptr<BlockEncoder> MakeBlockEncoder(const SampleLayout& layout) {
  if (!CanEncodeBlocks(layout)) return nullptr;
  if (layout.coding == SampleCoding::kImaAdpcm) return MakeImaAdpcmEncoder(layout);
  return MakeGsm610Encoder();
}

}  // namespace corvane::platform::acm
