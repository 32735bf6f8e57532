// Telling the service manager how the machine stands: when it was started
// with NOTIFY_SOCKET (systemd's Type=notify), "READY=1" once the SIP lines
// listen and "STOPPING=1" when it starts to drain or end. The notification
// is one datagram to that Unix socket (a path, or an abstract name after
// '@'), which is the whole of the protocol; without the variable nothing is
// sent.
#pragma once

#include <string>

namespace corvane::tools::am {

// Sends `state` ("READY=1\nSTATUS=..."). True when it went; false when
// NOTIFY_SOCKET is unset or names no socket that takes it.
bool NotifyServiceManager(const std::string& state);

}  // namespace corvane::tools::am
