/*
 * Opens PCMs through alsa-lib's own configuration or through a tree parsed from text: FromText
 * builds the tree, OpenPcm chooses the open call by whether one is held, and both first silence
 * alsa-lib's error printing.
 */
#include "platform/alsa/alsa_config.h"

#include <cstdarg>
#include <mutex>

namespace corvane::platform::alsa {

namespace {
void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

void QuietAlsaErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&DropAlsaError); });
}

AlsaConfig AlsaConfig::FromText(const std::string& text) {
  QuietAlsaErrors();
  AlsaConfig config;
  snd_config_t* top = nullptr;
  if (snd_config_top(&top) < 0) {
    config.valid_ = false;
    return config;
  }
  std::shared_ptr<snd_config_t> tree(top, [](snd_config_t* t) { snd_config_delete(t); });
  snd_input_t* in = nullptr;
  if (snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size())) < 0) {
    config.valid_ = false;
    return config;
  }
  const int loaded = snd_config_load(top, in);
  snd_input_close(in);
  config.tree_ = std::move(tree);
  config.valid_ = loaded >= 0;
  return config;
}

int AlsaConfig::OpenPcm(snd_pcm_t** pcm, const std::string& name, snd_pcm_stream_t stream, int mode) const {
  QuietAlsaErrors();
  *pcm = nullptr;
  // Tested before tree_: when snd_config_top fails there is no tree, and without this check the
  // open would fall through to the machine's configuration.
  if (!valid_) return -EINVAL;
  if (!tree_) return snd_pcm_open(pcm, name.c_str(), stream, mode);
  return snd_pcm_open_lconf(pcm, name.c_str(), stream, mode, tree_.get());
}

}  // namespace corvane::platform::alsa
