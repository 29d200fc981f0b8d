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
#include <support/Marks.h>
#include <support/SlowMirror.h>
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
using namespace TestSupport::SlowMirror;
using TestSupport::Census;
using TestSupport::marksOf;

constexpr Kiv::AttributeId ports = CellConfig::Attr::SfpPlusControllerConfig::id;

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
  auto const marks = [&] { return marksOf(*owner, ports); };

  // Every counted object born from here on, adapters and marks among them, until it dies.
  Census const census;
  std::size_t mostMarks = 0;
  std::size_t mostObjects = 0;
  unsigned count = 0;
  // A churn of many times the live ones, and long enough that the mirror falls behind.
  for (auto const start = Clock::now(); count < 1000 * alive || Clock::now() - start < 4s;
       ++count) {
    ASSERT_LT(Clock::now() - start, 120s) << "the churn is too slow to make its point";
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
