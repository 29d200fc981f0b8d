// The mirror is another process, which reads one round every 50 ms, while the publisher makes and
// removes children under ever-new names as fast as it can.
#include <gtest/gtest.h>
#include <kiv/containers/PtrTrack.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/FlowOut.h>
#include <kiv/log/Link.h>
#include <morlex/Morlex.h>
#include <morlex/model/AllAttr.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

using namespace Hardware::Morlex;
using namespace std::chrono_literals;
using Kiv::NboAttrLog::Link;
using Clock = std::chrono::steady_clock;

constexpr int alive = 100;
constexpr Kiv::AttributeId ports = CellConfig::Attr::SfpPlusControllerConfig::id;

std::string portName(unsigned number) { return "port" + std::to_string(number); }

/// Whether `cell` holds just the children that the churn leaves once it has made `made`.
bool holdsWhatIsLeft(CellConfig& cell, unsigned made) {
  if (cell.sfpPlusControllerConfigColl().count() != std::min<unsigned>(made, alive)) return false;
  for (unsigned number = made - std::min<unsigned>(made, alive); number < made; ++number) {
    if (!cell.sfpPlusControllerConfig(portName(number))) return false;
  }
  return true;
}

/// The mirror's process. Pumps one round every 50 ms, and exits with 0 once its cell holds what
/// the publisher's does after the churn whose length "made" tells, and with 1 if the link closes
/// before.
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

/// A process of our own, killed and reaped unless `exitStatus` reaped it before.
class Process {
 public:
  explicit Process(pid_t pid) : pid_(pid) {}
  Process(Process const&) = delete;
  Process& operator=(Process const&) = delete;
  ~Process() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  /// Waits for its end. -1 if it did not exit by itself.
  int exitStatus() {
    int status = 0;
    pid_t const ended = ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_;
};

/// Waits until the socket is ready for what the link wants, at most `timeout`, and pumps.
void pumpWhenReady(Link& link, std::chrono::milliseconds timeout) {
  while (link.pump()) continue;
  auto const events = static_cast<short>(link.wantsWrite() ? POLLIN | POLLOUT : POLLIN);
  pollfd ready{link.fd(), events, 0};
  ::poll(&ready, 1, static_cast<int>(timeout.count()));
  link.pump();
}

TEST(LaggingMirror, ThatFallsBehindAChurnOfNewChildNamesCostsMarksOnlyForTheLiveOnes) {
  std::array<int, 2> fds{};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0);
  pid_t const pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    mirrorSlowly(fds[1]);
  }
  Process mirror(pid);
  ::close(fds[1]);

  auto const cell = cellConfigFactory("cell");
  auto const made = sfpPlusControllerConfigFactory("made");
  Link link(fds[0]);
  link.publish("cell", cell);
  link.publish("made", made);
  for (auto const asked = Clock::now(); !cell->firstStreamAdapter();) {
    ASSERT_LT(Clock::now() - asked, 10s) << "the mirror did not ask for the cell";
    ASSERT_TRUE(link.isOpen()) << link.error();
    pumpWhenReady(link, 10ms);
  }
  auto* const owner = cell->firstStreamAdapter();
  auto const marks = [&] {
    auto const& flowOut = owner->flowOut();
    return flowOut ? std::size_t{flowOut->dirtyKeys<Kiv::String8>(ports).count()} : 0;
  };

  // Every counted object born from here on, adapters and marks among them, until it dies.
  struct Census {
    Census() { Kiv::ptrifTrackOn_ = true; }
    ~Census() { Kiv::ptrifTrackOn_ = false; }
  } const census;
  std::size_t mostMarks = 0;
  std::size_t mostObjects = 0;
  unsigned count = 0;
  for (auto const start = Clock::now(); Clock::now() - start < 4s; ++count) {
    cell->sfpPlusControllerConfigIs(portName(count));
    if (count >= alive) cell->sfpPlusControllerConfigDel(portName(count - alive));
    link.pump();
    // The first second fills the buffers on the way.
    if (Clock::now() - start < 1s) continue;
    mostMarks = std::max(mostMarks, marks());
    mostObjects = std::max(mostObjects, Kiv::PtrTrack::ptrifs());
  }
  ASSERT_TRUE(link.isOpen()) << link.error();
  // The mirror lagged: changes waited as marks, for a churn that made many times the live ones.
  EXPECT_GT(mostMarks, 0U);
  EXPECT_GT(count, 100U * alive);
  // Those that the mirror heard of and that have gone since, whose removals are owed, come on top
  // of the live ones; the rest of the history leaves nothing.
  EXPECT_LE(mostMarks, 3 * alive);
  EXPECT_LE(mostObjects, 10 * alive);

  made->generationIdIs(count);
  std::size_t fewestMarks = marks();
  for (auto const stopped = Clock::now(); link.isOpen();) {
    ASSERT_LT(Clock::now() - stopped, 30s) << "the mirror did not catch up";
    pumpWhenReady(link, 100ms);
    if (link.isOpen()) fewestMarks = std::min(fewestMarks, marks());
  }
  EXPECT_EQ(link.error(), "the peer closed the connection");
  EXPECT_EQ(mirror.exitStatus(), 0) << "the mirror's cell ended otherwise than ours";
  EXPECT_EQ(fewestMarks, 0U);
}

}  // namespace
