/*
 * Moves bytes over a socket without waiting, with one helper sorting each call's outcome into
 * bytes moved, not ready, or connection ended.
 */
#include <kiv/log/Socket.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace Kiv::NboAttrLog {
namespace {

template <class Call>
Socket::Transfer transfer(Call const& call) {
  ssize_t count = 0;
  do {
    count = call();
  } while (count < 0 && errno == EINTR);

  if (count > 0) return {static_cast<std::size_t>(count)};
  // A zero count is tested first, since errno is then stale; an empty span would land here too, as
  // a closed connection.
  if (count == 0 || errno == EPIPE || errno == ECONNRESET) {
    return {0, "the peer closed the connection"};
  }
  if (errno == EAGAIN) return {};
  return {0, "the socket failed: " + std::generic_category().message(errno)};
}

}  // namespace

void Socket::close() {
  // The exchange leaves -1 behind, so the destructor does nothing after an explicit close.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Socket::Transfer Socket::receive(std::span<std::uint8_t> space) const {
  return transfer([&] { return ::recv(fd_, space.data(), space.size(), MSG_DONTWAIT); });
}

Socket::Transfer Socket::send(std::span<std::uint8_t const> bytes) const {
  // Without MSG_NOSIGNAL, a closed peer would raise SIGPIPE instead of giving the EPIPE handled
  // above.
  return transfer(
      [&] { return ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL); });
}

}  // namespace Kiv::NboAttrLog
