// A connected stream socket that never blocks and never raises a signal.
#pragma once

#include <kiv/containers/String8.h>

#include <cstdint>
#include <span>

namespace Kiv::NboAttrLog {

class Socket {
 public:
  struct Transfer {
    /// 0 if the socket is not ready.
    std::size_t bytes = 0;
    /// Empty unless the connection has ended.
    // Aggregate initialization that leaves it out would have g++ warn without this.
    String8 failure{};  // NOLINT(readability-redundant-member-init)
  };

  /// Takes over `fd`.
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket const&) = delete;
  Socket& operator=(Socket const&) = delete;
  ~Socket() { close(); }

  /// -1 once closed.
  int fd() const { return fd_; }
  void close();

  /// Neither takes an empty span.
  Transfer receive(std::span<std::uint8_t> space) const;
  Transfer send(std::span<std::uint8_t const> bytes) const;

 private:
  int fd_;
};

}  // namespace Kiv::NboAttrLog
