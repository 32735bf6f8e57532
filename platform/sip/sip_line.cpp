#include "corvane/platform/sip_line.h"

#include "platform/sip/sip_provider.h"
#include "platform/telephony/service.h"
#include "platform/telephony/sim_provider.h"

namespace corvane::platform::sip {

LONG InstallSipLines(const SipLineConfig& config) {
  std::lock_guard lock(telephony::TelephonyMutex());
  telephony::Service& service = telephony::TheService();
  std::unique_ptr<SipProvider> provider;
  if (LONG r = SipProvider::Create(service, config, provider)) return r;
  if (auto* sim = dynamic_cast<telephony::SimProvider*>(&service.provider())) sim->EndLineAudio();
  service.InstallProvider(std::move(provider));
  return 0;
}

std::uint16_t SipLinePort(DWORD line) {
  std::lock_guard lock(telephony::TelephonyMutex());
  auto* sip = dynamic_cast<SipProvider*>(&telephony::TheService().provider());
  return sip ? sip->LinePort(line) : 0;
}

}  // namespace corvane::platform::sip
