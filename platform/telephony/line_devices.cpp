/*
 * Feeds the audio devices of telephone lines into the shared wave device table and remembers the
 * ids they were given there. SetLineMedia stores the new pairs, then asks for a rebuild, during
 * which the table calls AddDevices to record an id per device. LineWaveDeviceIds makes sure the
 * table is built before it reads an id.
 */
#include "platform/telephony/line_devices.h"

#include <mutex>

#include "corvane/platform/wave_source.h"
#include "platform/wavedev/device_table.h"

namespace corvane::platform::telephony {

namespace {

// Its lock is taken inside the table's (while the table is built) and
// never the other way round.
class LineDeviceSource final : public WaveDeviceSource {
 public:
  void SetMedia(std::vector<LineMedia> media) {
    std::lock_guard lock(mutex_);
    media_ = std::move(media);
    // The old ids belong to the previous table, so until AddDevices runs again the lines read as
    // having no devices.
    ids_.assign(media_.size(), {});
  }
  LineWaveIds Ids(DWORD line) {
    std::lock_guard lock(mutex_);
    return line < ids_.size() ? ids_[line] : LineWaveIds{};
  }
  void AddDevices(WaveDeviceSink& sink) override {
    std::lock_guard lock(mutex_);
    ids_.assign(media_.size(), {});
    for (std::size_t line = 0; line < media_.size(); ++line) {
      if (media_[line].waveOut) ids_[line].waveOut = sink.AddOutput(media_[line].waveOut);
      if (media_[line].waveIn) ids_[line].waveIn = sink.AddInput(media_[line].waveIn);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<LineMedia> media_;
  std::vector<LineWaveIds> ids_;
};

LineDeviceSource& Source() {
  static auto* source = [] {
    auto s = std::make_shared<LineDeviceSource>();
    RegisterWaveDeviceSource(s, kLineDevices);
    return s.get();  // registered for the life of the process
  }();
  return *source;
}

}  // namespace

void SetLineMedia(std::vector<LineMedia> media) {
  Source().SetMedia(std::move(media));
  RebuildWaveDevices();
}

LineWaveIds LineWaveDeviceIds(DWORD line) {
  // Source() registers itself on first use, so it must come before EnsureDeviceTable or that build
  // would miss the lines.
  LineDeviceSource& source = Source();
  wavedev::EnsureDeviceTable();
  return source.Ids(line);
}

}  // namespace corvane::platform::telephony
