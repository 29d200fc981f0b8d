// A mirror in a process of its own that reads one round every 50 ms, behind a publisher that
// makes and removes children of its cell under ever-new names, a hundred alive at a time. The
// publisher then tells how many names it made in the root "made", and the mirror exits once its
// cell holds what the churn leaves.
#pragma once

#include <kiv/log/Link.h>
#include <morlex/Morlex.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace TestSupport::SlowMirror {

/// The children that the churn keeps alive.
constexpr unsigned alive = 100;

inline std::string portName(unsigned number) { return "port" + std::to_string(number); }

/// Whether `cell` holds just the children that the churn leaves once it has made `made`.
inline bool holdsWhatIsLeft(Hardware::Morlex::CellConfig& cell, unsigned made) {
  if (cell.sfpPlusControllerConfigColl().count() != std::min(made, alive)) return false;
  for (unsigned number = made - std::min(made, alive); number < made; ++number) {
    if (!cell.sfpPlusControllerConfig(portName(number))) return false;
  }
  return true;
}

/// The mirror's process. Exits with 0 once its cell holds what the publisher's does after the
/// churn whose length "made" tells, and with 1 if the link closes before.
[[noreturn]] inline void mirrorSlowly(int socket) noexcept {
  using namespace std::chrono_literals;
  Kiv::NboAttrLog::Link link(socket);
  auto const cell = Hardware::Morlex::cellConfigFactory("cell");
  auto const made = Hardware::Morlex::sfpPlusControllerConfigFactory("made");
  link.mirror("cell", cell);
  link.mirror("made", made);
  while (link.isOpen()) {
    std::this_thread::sleep_for(50ms);
    link.pump();
    if (made->generationId() != 0 && holdsWhatIsLeft(*cell, made->generationId())) ::_exit(0);
  }
  ::_exit(1);
}

/// Waits until the socket is ready for what the link wants, at most `timeout`, and pumps.
inline void pumpWhenReady(Kiv::NboAttrLog::Link& link, std::chrono::milliseconds timeout) {
  while (link.pump()) continue;
  auto const events = static_cast<short>(link.wantsWrite() ? POLLIN | POLLOUT : POLLIN);
  pollfd ready{link.fd(), events, 0};
  ::poll(&ready, 1, static_cast<int>(timeout.count()));
  link.pump();
}

}  // namespace TestSupport::SlowMirror
