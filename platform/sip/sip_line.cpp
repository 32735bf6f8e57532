/*
 * Puts a SIP provider into the telephony service and lets the host ask about it by line or
 * account. InstallSipLines builds the provider and hands it over; the per-line and per-account
 * functions then take TelephonyMutex, look up the installed provider and forward to it. When the
 * installed provider is of another kind they give an empty reading, zero or an error.
 * EndMessageSummaries is the closing step and runs the message loop while it waits.
 */
#include "corvane/platform/sip_line.h"

#include <atomic>

#include "corvane/platform/message_loop.h"
#include "platform/sip/libre/libre_runtime.h"
#include "platform/sip/sip_provider.h"
#include "platform/telephony/service.h"

namespace corvane::platform::sip {

namespace {
// Atomic, so it is read and set without TelephonyMutex.
std::atomic<bool> takingCalls{true};
// How long a closing host waits for the phones to answer the final NOTIFYs.
constexpr Duration kSummariesWait = std::chrono::seconds(3);
// At 50 ms a slice, the 3 s wait comes to about 60 looks.
constexpr Duration kSummariesSlice = std::chrono::milliseconds(50);
}  // namespace

void SetSipLinesTakingCalls(bool taking) { takingCalls.store(taking); }
bool SipLinesTakingCalls() { return takingCalls.load(); }

LONG InstallSipLines(const SipLineConfig& config) {
  std::lock_guard lock(telephony::TelephonyMutex());
  // Started before it replaces anything, so a line that cannot open its
  // socket leaves the provider in place.
  std::unique_ptr<SipProvider> provider;
  if (LONG r = SipProvider::Create(telephony::TheService(), config, provider)) return r;
  telephony::InstallTelephonyProvider(
      [&provider](telephony::ProviderEvents&) -> std::unique_ptr<telephony::TelephonyProvider> {
        // The service takes ownership here. The lambda holds a reference to a local, so it must
        // run before InstallSipLines returns.
        return std::move(provider);
      });
  // A new installation takes calls again even if the flag had been cleared before.
  SetSipLinesTakingCalls(true);
  return 0;
}

int SipDescriptorLimit() { return RaiseDescriptorLimit(); }

SipLineTraffic SipLineTrafficOf(DWORD line) {
  std::lock_guard lock(telephony::TelephonyMutex());
  auto* sip = dynamic_cast<SipProvider*>(&telephony::InstalledTelephonyProvider());
  return sip ? sip->LineTraffic(line) : SipLineTraffic{};
}

SipCallQuality SipLineCallQuality(DWORD line) {
  std::lock_guard lock(telephony::TelephonyMutex());
  auto* sip = dynamic_cast<SipProvider*>(&telephony::InstalledTelephonyProvider());
  return sip ? sip->CallQuality(line) : SipCallQuality{};
}

SipRegistration SipLineRegistration(DWORD line) {
  std::lock_guard lock(telephony::TelephonyMutex());
  auto* sip = dynamic_cast<SipProvider*>(&telephony::InstalledTelephonyProvider());
  return sip ? sip->LineRegistration(line) : SipRegistration::kNone;
}

std::uint16_t SipLinePort(DWORD line) {
  std::lock_guard lock(telephony::TelephonyMutex());
  auto* sip = dynamic_cast<SipProvider*>(&telephony::InstalledTelephonyProvider());
  return sip ? sip->LinePort(line) : 0;
}

LONG SetMessageSummary(std::size_t account, unsigned newMessages, unsigned oldMessages) {
  std::lock_guard lock(telephony::TelephonyMutex());
  auto* sip = dynamic_cast<SipProvider*>(&telephony::InstalledTelephonyProvider());
  return sip ? sip->SetMessageSummary(account, newMessages, oldMessages) : LINEERR_INVALPARAM;
}

std::size_t SipMessageSubscriptions(std::size_t account) {
  std::lock_guard lock(telephony::TelephonyMutex());
  auto* sip = dynamic_cast<SipProvider*>(&telephony::InstalledTelephonyProvider());
  return sip ? sip->MessageSubscriptions(account) : 0;
}

void EndMessageSummaries() {
  // Takes the mutex afresh for each look and lets it go, because the signalling callbacks that
  // bring the answers need the same mutex. Holding it through the wait would block them until the
  // time ran out.
  const auto pending = [] {
    std::lock_guard lock(telephony::TelephonyMutex());
    auto* sip = dynamic_cast<SipProvider*>(&telephony::InstalledTelephonyProvider());
    return sip && sip->SummariesPending();
  };
  {
    std::lock_guard lock(telephony::TelephonyMutex());
    auto* sip = dynamic_cast<SipProvider*>(&telephony::InstalledTelephonyProvider());
    if (!sip) return;
    sip->EndMessageSummaries();
  }
  // The stack's answers do not wake the loop: it looks in short slices.
  const TimePoint until = Clock::Now() + kSummariesWait;
  while (pending() && Clock::Now() < until) RunUntil([&] { return !pending(); }, kSummariesSlice);
}

}  // namespace corvane::platform::sip
