// The SIP line provider: each account one SIP port shown as one or more
// lines (its appearances), their calls as SIP dialogs with their media,
// mapped onto the telephony service's call states. All of
// its work runs on the SIP stack's thread; a request made on another thread
// is carried out there.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "corvane/platform/message_loop.h"
#include "corvane/platform/sip_line.h"
#include "platform/sip/libre/libre_media.h"
#include "platform/sip/libre/libre_runtime.h"
#include "platform/sip/libre/libre_sip.h"
#include "platform/sip/line_audio.h"
#include "platform/sip/packet_clock.h"
#include "platform/telephony/provider.h"

namespace corvane::platform::sip {

class SipProvider final : public telephony::TelephonyProvider {
 public:
  // Opens every account's socket. 0 or a LINEERR_ code; a provider that
  // failed to start must not be installed.
  static LONG Create(telephony::ProviderEvents& events, const SipLineConfig& config,
                     std::unique_ptr<SipProvider>& out);
  ~SipProvider() override;

  std::uint16_t LinePort(DWORD line) const;
  SipRegistration LineRegistration(DWORD line) const;
  SipLineTraffic LineTraffic(DWORD line) const;
  // Message-waiting indication of an account; on the stack's thread.
  LONG SetMessageSummary(std::size_t account, unsigned newMessages, unsigned oldMessages);
  std::size_t MessageSubscriptions(std::size_t account) const;
  // Ends them all (a final NOTIFY each); pending while the stack still
  // holds any NOTIFY of theirs.
  void EndMessageSummaries();
  bool SummariesPending() const;
  SipCallQuality CallQuality(DWORD line) const;

  // TelephonyProvider.
  DWORD LineCount() const override;
  DWORD PhoneCount() const override { return 0; }
  telephony::LineDescription DescribeLine(DWORD line) const override;
  telephony::PhoneDescription DescribePhone(DWORD) const override { return {}; }
  telephony::LineMedia LineMediaDevices(DWORD line) const override;
  LONG LineDeviceId(DWORD line, std::string_view deviceClass, std::string& data, DWORD& format) const override;
  LONG MakeCall(telephony::RequestId request, DWORD line, std::string_view address,
                telephony::ProviderCallId& call) override;
  // Early media: 183 with the call's SDP answer, its audio on the line's
  // devices from then on; Answer sends the same answer in the 200.
  LONG Accept(telephony::RequestId request, telephony::ProviderCallId call) override;
  LONG Answer(telephony::RequestId request, telephony::ProviderCallId call) override;
  LONG Drop(telephony::RequestId request, telephony::ProviderCallId call) override;
  LONG Hold(telephony::RequestId request, telephony::ProviderCallId call) override;
  LONG Unhold(telephony::RequestId request, telephony::ProviderCallId call) override;
  LONG SetTerminal(telephony::RequestId request, DWORD line, DWORD, DWORD, bool) override;
  LONG GenerateDigits(telephony::ProviderCallId call, DWORD digitMode, std::string_view digits,
                      DWORD durationMs) override;
  void ReleaseCall(telephony::ProviderCallId call) override;
  LONG SetHookSwitch(telephony::RequestId, DWORD, DWORD, DWORD) override { return LINEERR_BADDEVICEID; }
  DWORD OffHookDevices(DWORD) const override { return 0; }
  LONG LocationInfo(std::string& countryCode, std::string& cityCode) const override;
  LONG TranslateDialog(DWORD, std::string_view) override { return LINEERR_OPERATIONUNAVAIL; }
  LONG ConfigDialog(DWORD, std::string_view) override { return LINEERR_OPERATIONUNAVAIL; }
  // Hang-ups whose far end has not yet answered, when asked on the stack's
  // thread (only its loop brings the answers in).
  bool HangupsPending() const override;

 private:
  class LineEvents;
  // A password in memory, wiped when it goes.
  class Secret {
   public:
    Secret() = default;
    explicit Secret(const std::string& text);
    ~Secret();
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const std::string* get() const { return text_.empty() ? nullptr : &text_; }

   private:
    std::string text_;
  };
  // One port: its signalling, and the lines it shows.
  struct Account {
    SipAccountConfig config;
    std::unique_ptr<LineEvents> events;
    std::unique_ptr<SipSignalling> signalling;
    std::unique_ptr<Secret> password;
    SipRegistration registration = SipRegistration::kNone;
    // The calls whose legs are open, by leg.
    std::unordered_map<LegId, telephony::ProviderCallId> legs;
    // Its lines with room for another call, lowest first.
    std::set<DWORD> withRoom;
  };
  struct Line {
    std::size_t account = 0;
    std::shared_ptr<LineAudio> audio;
    unsigned openLegs = 0;
    SipLineTraffic ended;  // of the calls whose media has gone
  };
  struct Call {
    DWORD line = 0;
    LegId leg = 0;
    bool legOpen = false;
    bool outbound = false;
    DWORD state = 0;
    // Before media: the media's event handler reports to it.
    std::unique_ptr<CallDigits> digits;
    std::unique_ptr<MediaSession> media;
    // After both: its clock uses them.
    std::unique_ptr<CallAudio> audio;
    std::string localAnswer;
    telephony::RequestId answerRequest = 0;
    // A hold or unhold waiting for the far end's answer, the state it
    // leads to, and its guard timer.
    telephony::RequestId modifyRequest = 0;
    DWORD modifyTarget = 0;
    EventToken modifyGuard = 0;
    EventToken ringTimer = 0;
    // Hung up, waiting for the far end's answer (or the guard): the drops
    // to complete then, when the call goes idle.
    bool hangingUp = false;
    std::vector<telephony::RequestId> dropRequests;
    EventToken hangupGuard = 0;
  };

  SipProvider(telephony::ProviderEvents& events, const SipLineConfig& config);
  static void AddTraffic(SipLineTraffic& t, const MediaSession& media);

  // Stack events of an account.
  void InviteReceived(std::size_t account, LegId leg, const InviteRequest& invite);
  void LegEstablished(std::size_t account, LegId leg);
  bool OfferReceived(std::size_t account, LegId leg, const std::string& offer, std::string& answer);
  void LegProgress(std::size_t account, LegId leg, std::uint16_t code);
  bool AnswerReceived(std::size_t account, LegId leg, const std::string& answer);
  void LegClosed(std::size_t account, LegId leg, LegEnd how, std::uint16_t code);
  // A new call's media and digits; false when its socket cannot be opened.
  // `farEnd`: where the call's signalling comes from, if known.
  bool PrepareMedia(telephony::ProviderCallId id, Call& call, const std::string& farEnd);
  int StartRegistration(std::size_t account);
  LONG Modify(telephony::RequestId request, telephony::ProviderCallId id, DWORD from, DWORD to);
  void FinishModify(telephony::ProviderCallId id, Call& call, LONG result);

  Call* FindByLeg(std::size_t account, LegId leg, telephony::ProviderCallId* id = nullptr);
  Account& AccountOf(DWORD line) { return accounts_[lines_[line].account]; }
  const Account& AccountOf(DWORD line) const { return accounts_[lines_[line].account]; }
  SipSignalling& SignallingOf(const Call& call) { return *AccountOf(call.line).signalling; }
  // The call's leg opens or closes: its line's count, and the room on it.
  void OpenLeg(telephony::ProviderCallId id, Call& call);
  void CloseLeg(Call& call);
  void SetState(telephony::ProviderCallId id, DWORD state, DWORD mode);
  void EndLeg(Call& call);
  // Ends an open leg and waits for the stack to let go of it; HangUpDone
  // then completes the call's drops and makes it idle.
  void HangUp(telephony::ProviderCallId id, Call& call);
  void HangUpDone(telephony::ProviderCallId id, LONG result);
  // The call's audio goes on the line's devices (once: early media keeps
  // its own through the answer).
  void ConnectAudio(Call& call);
  // The call's media goes, off the line's audio first if it carries it.
  void EndMedia(Call& call);
  void RingLater(telephony::ProviderCallId id);
  // Runs fn on the stack's thread under the telephony lock: at once there,
  // posted from elsewhere; not at all once the provider is gone.
  void OnStack(std::function<void(SipProvider&)> fn);
  // The same, always after the current request has returned.
  void Later(std::function<void(SipProvider&)> fn);

  telephony::ProviderEvents& events_;
  SipLineConfig config_;
  std::shared_ptr<StackThread> stack_;
  std::vector<Account> accounts_;
  std::vector<Line> lines_;
  // One packet clock for the calls of all lines.
  std::shared_ptr<PacketClock> packetClock_ = PacketClock::Create();
  std::map<telephony::ProviderCallId, Call> calls_;
  telephony::ProviderCallId nextCall_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::platform::sip
