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

#include <support/SlowMirror.h>

#include "Heap.h"
#include "Table.h"

namespace {

using namespace Hardware::Morlex;
using namespace std::chrono_literals;
using Kiv::NboAttrLog::Link;
using Clock = std::chrono::steady_clock;
using namespace TestSupport::SlowMirror;

constexpr auto churnTime = 10s;
constexpr auto longestCatchUp = 300s;

struct Figures {
  double heapAfterASecond;
  double heapAtTheEnd;
  /// Not a number if the mirror did not end with the publisher's children in time.
  double catchUp;
};

Figures churn() {
  // The start value of the figures. It compares false with each limit, so a figure that was never
  // taken shows as missed.
  constexpr double unknown = std::numeric_limits<double>::quiet_NaN();
  std::array<int, 2> fds{};
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()) != 0) return {unknown, unknown, unknown};
  pid_t const mirror = ::fork();
  if (mirror == 0) {
    ::close(fds[0]);
    mirrorSlowly(fds[1]);
  }
  ::close(fds[1]);

  // Read before the entities and the link exist, so the figures include what these take
  // themselves.
  auto const before = static_cast<double>(Bench::heapBytes());
  auto const kibibytes = [&] { return (static_cast<double>(Bench::heapBytes()) - before) / 1024; };
  Figures figures{unknown, unknown, unknown};
  {
    auto const cell = cellConfigFactory("cell");
    auto const made = sfpPlusControllerConfigFactory("made");
    Link link(fds[0]);
    link.publish("cell", cell);
    link.publish("made", made);
    // Pumps until firstStreamAdapter, which this function never sets, becomes true on the cell. A
    // closed link or 10 s without it ends the wait too, and the churn starts all the same.
    for (auto const asked = Clock::now(); !cell->firstStreamAdapter() && link.isOpen();) {
      if (Clock::now() - asked > 10s) break;
      pumpWhenReady(link, 100ms);
    }

    unsigned count = 0;
    for (auto const start = Clock::now(); Clock::now() - start < churnTime; ++count) {
      cell->sfpPlusControllerConfigIs(portName(count));
      // Keeps the number of children constant once it is reached. With `alive` at 100, round 100
      // adds name 100 and removes name 0.
      if (count >= alive) cell->sfpPlusControllerConfigDel(portName(count - alive));
      link.pump();
      // NaN marks the reading as not yet taken, so only the first round at or after one second
      // sets it.
      if (std::isnan(figures.heapAfterASecond) && Clock::now() - start >= 1s) {
        figures.heapAfterASecond = kibibytes();
      }
    }
    figures.heapAtTheEnd = kibibytes();

    // Sent after the last change to the children, on an entity of its own, this tells the mirror
    // how many names there were.
    made->generationIdIs(count);
    auto const stopped = Clock::now();
    while (link.isOpen() && Clock::now() - stopped < longestCatchUp) pumpWhenReady(link, 100ms);
    std::chrono::duration<double, std::milli> const catchUp = Clock::now() - stopped;
    // The mirror's end of the connection closing is what stops the clock. A link still open after
    // `longestCatchUp` leaves the figure unknown.
    if (!link.isOpen()) figures.catchUp = catchUp.count();
  }

  if (mirror > 0) {
    ::kill(mirror, SIGKILL);
    int status = 0;
    ::waitpid(mirror, &status, 0);
    // A mirror that had to be killed ended by a signal, so WIFEXITED is false and its time is
    // discarded. One that had already exited keeps its own status, which must be 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) figures.catchUp = unknown;
  }
  return figures;
}

// The three rows share one run, made when the first of them is measured. A table that filters them
// all out doesn't start it.
Figures const& figures() {
  static Figures const measured = churn();
  return measured;
}

// The limit is the same after one second and after ten, so a heap that keeps growing with the
// number of names fails the later row.
Bench::Quantity const heapAfterASecond("new child names behind a lagging mirror: heap after 1 s",
                                       1024, "KiB", [] { return figures().heapAfterASecond; });
Bench::Quantity const heapAtTheEnd("new child names behind a lagging mirror: heap after 10 s", 1024,
                                   "KiB", [] { return figures().heapAtTheEnd; });
Bench::Quantity const catchUp("new child names behind a lagging mirror: its catch-up", 1000, "ms",
                              [] { return figures().catchUp; });

}  // namespace
