// Where the PCMs come from: the machine's ALSA configuration, or one given
// as text and held in memory, so that a test (or a host with devices of its
// own) opens PCMs that no file or environment variable of the machine
// defines.
#pragma once

#include <memory>
#include <string>

#include <alsa/asoundlib.h>

namespace corvane::platform::alsa {

class AlsaConfig {
 public:
  // The machine's configuration.
  AlsaConfig() = default;
  // A configuration parsed from `text`; valid() is false when it does not
  // parse.
  static AlsaConfig FromText(const std::string& text);

  bool valid() const { return valid_; }
  bool machine() const { return !tree_; }

  // snd_pcm_open or snd_pcm_open_lconf; a negative errno on failure.
  int OpenPcm(snd_pcm_t** pcm, const std::string& name, snd_pcm_stream_t stream, int mode) const;

 private:
  std::shared_ptr<snd_config_t> tree_;
  bool valid_ = true;
};

// alsa-lib prints its errors on stderr unless told otherwise; the library
// writes no log, so they are dropped (the failing call's code tells us).
void QuietAlsaErrors();

}  // namespace corvane::platform::alsa
