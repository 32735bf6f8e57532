/*
 * Sends one state datagram to the socket named in the environment, over a descriptor opened and
 * closed within the call. Nothing is kept between calls, and a failure shows only as false.
 */
#include "tools/answering_machine/readiness.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace corvane::tools::am {

bool NotifyServiceManager(const std::string& state) {
  const char* where = std::getenv("NOTIFY_SOCKET");
  if (!where || (where[0] != '/' && where[0] != '@')) return false;
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(where);
  // A bare "/" or "@" names nothing. A name that fills sun_path exactly still fits, because its
  // length is passed along with the address.
  if (length < 2 || length > sizeof to.sun_path) return false;
  std::memcpy(to.sun_path, where, length);
  if (to.sun_path[0] == '@') to.sun_path[0] = '\0';  // an abstract name
  // A path ends at its NUL (when it fits), an abstract name at its length.
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (where[0] == '/' && length < sizeof to.sun_path));
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), size);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace corvane::tools::am
