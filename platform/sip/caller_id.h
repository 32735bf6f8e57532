// Who calls, as the line reports it: the caller identification of an
// incoming INVITE. The asserted identity of a trusted network wins over
// From; a privacy request or an anonymous From blocks both number and name.
#pragma once

#include <string>
#include <string_view>

#include "platform/sip/libre/libre_sip.h"
#include "platform/telephony/provider.h"

namespace corvane::platform::sip {

// The longest number or name the line reports; longer ones are cut.
inline constexpr std::size_t kMaxPartyText = 128;

struct NameAddress {
  std::string displayName;
  std::string user;  // user part of a sip/sips URI, or the number of a tel URI
  std::string host;
};

// Reads a name-addr or a bare URI ("Name" <sip:user@host;p>, sip:user@host,
// <tel:+123;p>). False when there is no URI to read.
bool ParseNameAddress(std::string_view text, NameAddress& out);

// The caller identification of an INVITE, with the line's flags.
telephony::PartyId CallerOf(const InviteRequest& invite);

}  // namespace corvane::platform::sip
