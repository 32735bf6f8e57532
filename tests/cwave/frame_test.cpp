/*
 * Tests the wave control's life around its playbacks: subscribing to window messages in Init,
 * dropping them in DeInit, and answering the messages that arrive. The fixture hands over a
 * control that is not initialised, so the tests that need it ready call Init themselves.
 * Subscriptions are checked from outside, through the properties kept on the site's window. The
 * last tests cover the site itself, its fixed size and its property listeners.
 */
#include <gtest/gtest.h>

#include "corvane/msubclass.h"
#include "corvane/platform/mmsystem.h"
#include "corvane/platform/window.h"
#include "corvane/testing/faults.h"
#include "tests/cwave/cwave_fixture.h"

namespace corvane::testing {
namespace {

namespace pf = corvane::platform;

using WaveFrameTest = CWaveTest;

TEST_F(WaveFrameTest, PlayDoneStateBeforeAndAfterInit) {
  EXPECT_EQ(wave_->IsPlaying(), CtlTrue);
  EXPECT_EQ(wave_->DonePlay(), CtlFalse);
  EXPECT_EQ(wave_->Init(), 0);
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
  EXPECT_EQ(wave_->DonePlay(), CtlTrue);
  EXPECT_EQ(wave_->IsPausedOut(), CtlFalse);
}

TEST_F(WaveFrameTest, InitSubscribesTheFourWaveMessagesAndDeInitDropsThem) {
  const WindowHandle w = site_->Window();
  ASSERT_EQ(wave_->Init(), 0);
  // Each subscription is a window property named after the window and the message number, such as
  // 7#957#1 for window 7, and holds the subscriber's address. The cast to ISubclass comes first
  // because a base class can lie at another address than the whole object.
  for (const char* msg : {"#957", "#956", "#960", "#959"})
    EXPECT_EQ(pf::GetProp(w, std::to_string(w) + msg + "#1"), reinterpret_cast<std::intptr_t>(
                                                                  static_cast<ISubclass*>(wave_.get())))
        << msg;
  EXPECT_EQ(pf::GetProp(w, "C" + std::to_string(w)), 4);

  EXPECT_EQ(wave_->DeInit(), 0);
  EXPECT_EQ(pf::PropCount(w), 0u);
  // Init works again only because DeInit cleared the old subscriptions; without that it would
  // throw, as the next test shows.
  EXPECT_EQ(wave_->Init(), 0);
  EXPECT_EQ(pf::GetProp(w, "C" + std::to_string(w)), 4);
  EXPECT_EQ(wave_->DonePlay(), CtlTrue);
}

TEST_F(WaveFrameTest, SecondInitFailsWithTheRoutingErrorAndKeepsTheSubscriptions) {
  const WindowHandle w = site_->Window();
  ASSERT_EQ(wave_->Init(), 0);
  try {
    wave_->Init();
    FAIL() << "second Init succeeded";
  } catch (const RoutingError& e) {
    EXPECT_EQ(e.number(), static_cast<std::int32_t>(0x8004331A));
    EXPECT_EQ(e.description(), "Message already handled by another class");
  }
  EXPECT_EQ(pf::GetProp(w, "C" + std::to_string(w)), 4);
  // Still subscribed: a close notification of no playback is ignored, and
  // the control keeps answering.
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
}

TEST_F(WaveFrameTest, SecondInitDuringAPlaybackLeavesItPlaying) {
  ASSERT_EQ(wave_->Init(), 0);
  ASSERT_EQ(wave_->PlayStart(WritePcm("a.wav", PcmFormat(8000, 16, 1), PatternBytes(4000))), 0);
  EXPECT_THROW(wave_->Init(), RoutingError);
  EXPECT_EQ(wave_->IsPlaying(), CtlTrue);
  EXPECT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(wave_->IsPlaying(), CtlFalse);
}

TEST_F(WaveFrameTest, InitWithoutAWindowFailsAsInvalidWindow) {
  // The control refers to the site, so it goes first. The fault has to be armed before the new
  // site is built, since that is when the window is created.
  wave_.reset();
  site_.reset();
  pf::faults::FailOnce("CreateWindow", 0);
  site_ = std::make_unique<pf::ControlSite>();
  wave_ = std::make_unique<cWave>(*site_);
  ASSERT_EQ(site_->Window(), 0);
  try {
    wave_->Init();
    FAIL() << "Init succeeded without a window";
  } catch (const RoutingError& e) {
    EXPECT_EQ(e.description(), "Invalid window");
  }
}

TEST_F(WaveFrameTest, MsgResponseIsAlwaysPreprocess) {
  EXPECT_EQ(wave_->MsgResponse(), emrPreprocess);
  wave_->MsgResponse(emrConsume);
  EXPECT_EQ(wave_->MsgResponse(), emrPreprocess);
  wave_->MsgResponse(emrPostProcess);
  EXPECT_EQ(wave_->MsgResponse(), emrPreprocess);
}

TEST_F(WaveFrameTest, WindowProcAnswersZeroAndIgnoresOtherMessages) {
  ASSERT_EQ(wave_->Init(), 0);
  // Neighbours of the subscribed numbers 956, 957, 959 and 960, plus two far from them.
  for (MessageId m : {0u, 955u, 958u, 961u, 0x400u})
    EXPECT_EQ(wave_->WindowProc(site_->Window(), m, 1, 2), 0) << m;
  // Notifications that belong to no playback of this control change nothing.
  EXPECT_EQ(wave_->WindowProc(site_->Window(), pf::MM_WOM_CLOSE, 12345, 0), 0);
  EXPECT_EQ(wave_->WindowProc(site_->Window(), pf::MM_WOM_DONE, 12345, 0), 0);
  EXPECT_EQ(donePlays_, 0);
  EXPECT_EQ(wave_->DonePlay(), CtlTrue);
}

TEST_F(WaveFrameTest, WindowProcTrapsAFaultOfAHostHandler) {
  // A playback whose close notification raises DonePlay, with a handler
  // that throws: the fault stays inside the control.
  ASSERT_EQ(wave_->Init(), 0);
  const auto file = WritePcm("a.wav", PcmFormat(8000, 16, 1), PatternBytes(400));
  // The count goes up before the throw, so the event is seen to have been raised even though the
  // handler never returns normally.
  wave_->Events.DonePlay = [this] {
    ++donePlays_;
    throw std::runtime_error("host handler fault");
  };
  ASSERT_EQ(wave_->PlayStart(file), 0);
  EXPECT_TRUE(RunUntilDonePlay());
  EXPECT_EQ(wave_->DonePlay(), CtlTrue);
}

TEST_F(WaveFrameTest, ResizeSnapsBackToThePictureLess250) {
  const pf::ContainerSize fixed{pf::kIconPicture32.width - 250, pf::kIconPicture32.height - 250};
  EXPECT_EQ(site_->Size(), fixed);
  for (pf::ContainerSize asked : {pf::ContainerSize{5000, 3000}, pf::ContainerSize{1, 1}, pf::ContainerSize{0, 0}}) {
    site_->Resize(asked);
    EXPECT_EQ(site_->Size(), fixed);
  }
}

TEST_F(WaveFrameTest, SiteCarriesPropertyChangesToItsListeners) {
  std::vector<std::u16string> heard;
  // The name arrives as a view, so the listener stores a copy. The token is what ends the
  // listening: the second change comes after its removal and is not heard.
  const auto token = site_->AddPropertyListener([&](std::u16string_view name) { heard.emplace_back(name); });
  site_->PropertyChanged(u"MeterIn");
  site_->RemovePropertyListener(token);
  site_->PropertyChanged(u"CutSilence");
  EXPECT_EQ(heard, std::vector<std::u16string>{u"MeterIn"});
}

}  // namespace
}  // namespace corvane::testing
