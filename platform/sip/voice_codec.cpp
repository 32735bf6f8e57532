/*
 * Turns a codec choice into a new coder the caller owns; one flag separates the two G.711 laws.
 */
#include "platform/sip/voice_codec.h"

namespace corvane::platform::sip {

std::unique_ptr<VoiceCodec> VoiceCodec::For(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::kMuLaw: return MakeG711Codec(false);
    case AudioCodec::kALaw: return MakeG711Codec(true);
    case AudioCodec::kG722: return MakeG722Codec();
    case AudioCodec::kNone: break;
  }
  return nullptr;
}

}  // namespace corvane::platform::sip
