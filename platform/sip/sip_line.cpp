#include "corvane/platform/sip_line.h"

#include "platform/sip/libre/libre_runtime.h"
#include "platform/sip/sip_provider.h"
#include "platform/telephony/service.h"

namespace corvane::platform::sip {

LONG InstallSipLines(const SipLineConfig& config) {
  std::lock_guard lock(telephony::TelephonyMutex());
  // Started before it replaces anything, so a line that cannot open its
  // socket leaves the provider in place.
  std::unique_ptr<SipProvider> provider;
  if (LONG r = SipProvider::Create(telephony::TheService(), config, provider)) return r;
  telephony::InstallTelephonyProvider(
      [&provider](telephony::ProviderEvents&) -> std::unique_ptr<telephony::TelephonyProvider> {
        return std::move(provider);
      });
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

}  // namespace corvane::platform::sip
