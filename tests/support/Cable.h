// A connection between two links whose bytes the test carries over itself, so that it can stall
// them, cut them anywhere, look at them, and add its own.
#pragma once

#include <kiv/log/Link.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace TestSupport {

using Kiv::NboAttrLog::Link;

/// A link, and the far end of its socket.
class Plug {
 public:
  static constexpr std::size_t everything = std::numeric_limits<std::size_t>::max();

  explicit Plug(Link::Options options) {
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()) != 0)
      throw std::runtime_error("socketpair");
    // The kernel holds little, so that a stall reaches the link's own output soon.
    int const small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    link = std::make_unique<Link>(fds[0], options);
    far_ = fds[1];
  }
  Plug(Plug const&) = delete;
  Plug& operator=(Plug const&) = delete;
  ~Plug() { hangUp(); }

  /// Up to `most` of the bytes that the link has written.
  std::string take(std::size_t most = everything) const {
    std::array<char, 16384> bytes;
    ssize_t const count = ::recv(far_, bytes.data(), std::min(most, bytes.size()), MSG_DONTWAIT);
    return {bytes.data(), count > 0 ? static_cast<std::size_t>(count) : 0};
  }

  /// Queues bytes for the link. Its next `pump` hands them over.
  void give(std::string const& bytes) { inbox_ += bytes; }

  /// One round of the link. False if neither it nor its inbox moved.
  bool pump() {
    ssize_t const count =
        inbox_.empty() ? 0
                       : ::send(far_, inbox_.data(), inbox_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (count > 0) inbox_.erase(0, static_cast<std::size_t>(count));
    return (link && link->pump()) || count > 0;
  }

  /// Pumps until the link is idle, and returns all that it wrote.
  std::string drain() {
    std::string all;
    for (bool moved = true; moved;) {
      moved = pump();
      std::string const bytes = take();
      all += bytes;
      moved |= !bytes.empty();
    }
    return all;
  }

  void hangUp() {
    if (far_ >= 0) ::close(std::exchange(far_, -1));
  }

  /// A test may destroy it.
  std::unique_ptr<Link> link;

 private:
  int far_ = -1;
  std::string inbox_;
};

class Cable {
 public:
  /// The smallest output that a link accepts.
  static constexpr Link::Options smallest{.outputBytes = std::size_t{128} * 1024};

  explicit Cable(Link::Options options = smallest) : a(options), b(options) {}

  /// Pumps both links once, and carries at most so many bytes each way. False if nothing moved.
  bool step(std::size_t mostToB = Plug::everything, std::size_t mostToA = Plug::everything) {
    bool moved = a.pump();
    moved |= carry(a, b, mostToB, toB);
    moved |= b.pump();
    moved |= carry(b, a, mostToA, toA);
    return moved;
  }

  /// Runs until both links are idle. Raises if they never are.
  void settle() {
    for (int steps = 0; step(); ++steps) {
      if (steps > 1'000'000) throw std::runtime_error("the links never come to rest");
    }
  }

  Plug a;
  Plug b;
  /// Every byte that has been carried. A test may clear them.
  std::string toB;
  std::string toA;

 private:
  static bool carry(Plug& from, Plug& to, std::size_t most, std::string& log) {
    std::string const bytes = most == 0 ? "" : from.take(most);
    to.give(bytes);
    log += bytes;
    return !bytes.empty();
  }
};

}  // namespace TestSupport
