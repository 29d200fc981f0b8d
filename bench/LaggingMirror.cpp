// A publisher that makes and removes children under ever-new names as fast as it can, a hundred
// alive at a time, and a mirror in another process that pumps one round every 50 ms.
#include <kiv/log/Link.h>
#include <morlex/Morlex.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <string>
#include <thread>

#include "Heap.h"
#include "Table.h"

namespace {

using namespace Hardware::Morlex;
using namespace std::chrono_literals;
using Kiv::NboAttrLog::Link;
using Clock = std::chrono::steady_clock;

constexpr unsigned alive = 100;
constexpr auto churnTime = 10s;
constexpr auto longestCatchUp = 300s;

std::string portName(unsigned number) { return "port" + std::to_string(number); }

/// Whether `cell` holds just the children that the churn leaves once it has made `made`.
bool holdsWhatIsLeft(CellConfig& cell, unsigned made) {
  if (cell.sfpPlusControllerConfigColl().count() != std::min(made, alive)) return false;
  for (unsigned number = made - std::min(made, alive); number < made; ++number) {
    if (!cell.sfpPlusControllerConfig(portName(number))) return false;
  }
  return true;
}

/// The mirror's process. Exits with 0 once its cell holds what the publisher's does after the
/// churn whose length "made" tells, and with 1 if the link closes before.
[[noreturn]] void mirrorSlowly(int socket) noexcept {
  Link link(socket);
  auto const cell = cellConfigFactory("cell");
  auto const made = sfpPlusControllerConfigFactory("made");
  link.mirror("cell", cell);
  link.mirror("made", made);
  while (link.isOpen()) {
    std::this_thread::sleep_for(50ms);
    link.pump();
    if (made->generationId() != 0 && holdsWhatIsLeft(*cell, made->generationId())) ::_exit(0);
  }
  ::_exit(1);
}

void pumpWhenReady(Link& link) {
  while (link.pump()) continue;
  auto const events = static_cast<short>(link.wantsWrite() ? POLLIN | POLLOUT : POLLIN);
  pollfd ready{link.fd(), events, 0};
  ::poll(&ready, 1, 100);
  link.pump();
}

struct Figures {
  double heapAfterASecond;
  double heapAtTheEnd;
  /// Not a number if the mirror did not end with the publisher's children in time.
  double catchUp;
};

Figures churn() {
  constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
  std::array<int, 2> fds{};
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()) != 0) return {unknown, unknown, unknown};
  pid_t const mirror = ::fork();
  if (mirror == 0) {
    ::close(fds[0]);
    mirrorSlowly(fds[1]);
  }
  ::close(fds[1]);

  auto const before = static_cast<double>(Bench::heapBytes());
  auto const kibibytes = [&] { return (static_cast<double>(Bench::heapBytes()) - before) / 1024; };
  Figures figures{unknown, unknown, unknown};
  {
    auto const cell = cellConfigFactory("cell");
    auto const made = sfpPlusControllerConfigFactory("made");
    Link link(fds[0]);
    link.publish("cell", cell);
    link.publish("made", made);
    for (auto const asked = Clock::now(); !cell->firstStreamAdapter() && link.isOpen();) {
      if (Clock::now() - asked > 10s) break;
      pumpWhenReady(link);
    }

    unsigned count = 0;
    for (auto const start = Clock::now(); Clock::now() - start < churnTime; ++count) {
      cell->sfpPlusControllerConfigIs(portName(count));
      if (count >= alive) cell->sfpPlusControllerConfigDel(portName(count - alive));
      link.pump();
      if (std::isnan(figures.heapAfterASecond) && Clock::now() - start >= 1s) {
        figures.heapAfterASecond = kibibytes();
      }
    }
    figures.heapAtTheEnd = kibibytes();

    made->generationIdIs(count);
    auto const stopped = Clock::now();
    while (link.isOpen() && Clock::now() - stopped < longestCatchUp) pumpWhenReady(link);
    std::chrono::duration<double, std::milli> const catchUp = Clock::now() - stopped;
    if (!link.isOpen()) figures.catchUp = catchUp.count();
  }

  if (mirror > 0) {
    ::kill(mirror, SIGKILL);
    int status = 0;
    ::waitpid(mirror, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) figures.catchUp = unknown;
  }
  return figures;
}

Figures const& figures() {
  static Figures const measured = churn();
  return measured;
}

Bench::Quantity const heapAfterASecond("new child names behind a lagging mirror: heap after 1 s",
                                       1024, "KiB", [] { return figures().heapAfterASecond; });
Bench::Quantity const heapAtTheEnd("new child names behind a lagging mirror: heap after 10 s", 1024,
                                   "KiB", [] { return figures().heapAtTheEnd; });
Bench::Quantity const catchUp("new child names behind a lagging mirror: its catch-up", 1000, "ms",
                              [] { return figures().catchUp; });

}  // namespace
