// The publisher is another process, and dies without warning while it is sending.
#include <gtest/gtest.h>
#include <morlex/model/AllAttr.h>
#include <poll.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/World.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;

// Forks a publisher, lets it fill a socket that nobody reads, kills it, and checks what the mirror
// makes of the broken stream. The worlds are filled before the fork, so the child publishes its
// own copy of them. The parent keeps what got out in `sent`, and only then lets its link read it.
// Each load is too large for the socket, so the break falls inside a long text or a pass, and a
// fresh cable must then make the worlds equal.
constexpr Kiv::AttributeId portsId = CellConfig::Attr::QsfpPlusControllerConfig::id;
constexpr Kiv::AttributeId textsId = QsfpPlusControllerConfig::Attr::Link::id;

class KilledPublisher : public testing::Test {
 protected:
  /// A process publishes its copy of `source`, and calls `afterwards` once all of it is written.
  /// The mirror reads nothing until that process is dead, so the socket's size decides how far it
  /// got, and not the clock. Leaves all that it had sent in `sent`.
  void publishAndKill(std::function<void()> const& afterwards = [] {}) {
    std::array<int, 2> fds{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0);
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &socketBytes, sizeof socketBytes);
    Link link(fds[0]);
    link.mirror("config", mirror.config);
    // Sends the mount request before the fork, so that the publisher finds it waiting at its first
    // pump.
    link.pump();

    pid_t const publisher = ::fork();
    ASSERT_GE(publisher, 0);
    if (publisher == 0) {
      ::close(fds[0]);
      publish(fds[1], afterwards);
    }
    ::close(fds[1]);
    awaitBytes(link.fd());
    ::kill(publisher, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(publisher, &status, 0), publisher);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::string bytes(static_cast<std::size_t>(unread(link.fd())), '\0');
    // Peeking leaves the bytes in the socket, so that the link can still read all of them below.
    ASSERT_EQ(::recv(link.fd(), bytes.data(), bytes.size(), MSG_PEEK), std::ssize(bytes));
    sent = records(bytes);

    while (link.pump()) continue;
    EXPECT_EQ(link.error(), "the peer closed the connection");
  }

  // Expects the last record with attribute 137 to begin a pass over `collection`; had the pass
  // ended, its end marker would be found instead. The last record of all must belong to the
  // collection, so the break fell among its entries.
  void expectUnfinishedPassOver(Kiv::AttributeId collection) const {
    auto const last = std::find_if(sent.rbegin(), sent.rend(),
                                   [](Record const& each) { return each.attribute == 137; });
    ASSERT_NE(last, sent.rend());
    EXPECT_EQ(last->payload, records(marker(last->id, collection, Marker::begin))[0].payload);
    EXPECT_EQ(sent.back().attribute, collection);
  }

  void expectNewLinkConverges() const {
    EXPECT_NE(source.differences(mirror), "");
    Cable cable;
    source.publishOn(*cable.a.link);
    mirror.mirrorOn(*cable.b.link);
    cable.settle();
    EXPECT_EQ(cable.b.link->error(), "");
    EXPECT_EQ(source.differences(mirror), "");
  }

  World source;
  World mirror;
  Kiv::Ptr<QsfpPlusControllerConfig> port = source.config->qsfpPlusControllerConfigIs("port");
  Kiv::Ptr<QsfpPlusControllerConfig> copy = mirror.config->qsfpPlusControllerConfigIs("port");
  std::vector<Record> sent;

 private:
  // Both the send buffer asked for and the unread bytes to wait for. A threshold above what the
  // socket can hold would never be reached, as nobody reads.
  static constexpr int socketBytes = 100'000;

  [[noreturn]] void publish(int socket, std::function<void()> const& afterwards) const noexcept {
    Link link(socket);
    link.publish("config", source.config);
    while (link.pump()) continue;
    afterwards();
    while (link.isOpen()) {
      // Asks for POLLOUT only while output waits: a writable socket would otherwise end each poll
      // at once, and the loop would spin.
      pollfd ready{link.fd(), static_cast<short>(link.wantsWrite() ? POLLIN | POLLOUT : POLLIN), 0};
      ::poll(&ready, 1, -1);
      link.pump();
    }
    ::_exit(1);
  }

  static int unread(int socket) {
    int count = 0;
    ::ioctl(socket, FIONREAD, &count);
    return count;
  }

  static void awaitBytes(int socket) {
    // Allows at least a minute, 60'000 waits of 1 ms. Giving up returns only from here, so the
    // caller still kills and reaps the publisher.
    for (int waits = 0; unread(socket) < socketBytes; ++waits) {
      ASSERT_LT(waits, 60'000) << "the publisher sends too little";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(KilledPublisher, InALongTextLeavesTheOldText) {
  port->linkIs(1, "old");
  auto const change = [&] { port->linkIs(1, std::string(2'000'000, 'n')); };
  ASSERT_NO_FATAL_FAILURE(publishAndKill(change));

  // The last whole record is a piece of the new text, and neither its first nor its last.
  ASSERT_EQ(sent.back().attribute, textsId);
  // A first piece would show all 2'000'000 bytes here, and a last piece no more than its own
  // payload.
  std::uint64_t const stillToCome = numberAt(sent.back().payload, 4, 4);
  EXPECT_LT(stillToCome, 2'000'000U);
  EXPECT_GT(stillToCome, sent.back().payload.size());
  EXPECT_TRUE(copy->link(1) == "old") << "it has " << copy->link(1).length() << " bytes";

  // The child changed only its own copy, and this process's source still holds "old". Without the
  // same change here the worlds would not differ.
  change();
  expectNewLinkConverges();
}

TEST_F(KilledPublisher, InAPassOverTextsLeavesEachOldOrNew) {
  constexpr unsigned count = 1000;
  Kiv::String8 const older = std::string(900, 'o');
  Kiv::String8 const newer = std::string(1000, 'n');
  for (unsigned key = 0; key < count; ++key) port->linkIs(key, newer);
  // One key more than the source has: key 1000 may go only when a pass is complete, so here it
  // must keep the older text.
  for (unsigned key = 0; key <= count; ++key) copy->linkIs(key, older);
  ASSERT_NO_FATAL_FAILURE(publishAndKill());
  expectUnfinishedPassOver(textsId);

  std::ptrdiff_t renewed = 0;
  for (unsigned key = 0; key <= count; ++key) {
    ASSERT_TRUE(copy->link(key) == older || copy->link(key) == newer) << "key " << key;
    renewed += copy->link(key) == newer ? 1 : 0;
  }
  EXPECT_LT(renewed, count);
  EXPECT_EQ(renewed, std::ranges::count_if(sent, [&](Record const& each) {
              return each.payload.ends_with(newer.view());
            }));
  expectNewLinkConverges();
}

TEST_F(KilledPublisher, InAPassOverChildrenSweepsNoneAway) {
  constexpr unsigned count = 8000;
  for (unsigned n = 0; n < count; ++n) source.config->qsfpPlusControllerConfigIs(std::to_string(n));
  auto const stale = mirror.config->qsfpPlusControllerConfigIs("stale");
  ASSERT_NO_FATAL_FAILURE(publishAndKill());
  expectUnfinishedPassOver(portsId);

  // The mirror began with "port" and "stale", so a count above 2 shows that some children arrived,
  // and one below 8000 that the pass broke off.
  EXPECT_GT(mirror.config->qsfpPlusControllerConfigColl().count(), 2U);
  EXPECT_LT(mirror.config->qsfpPlusControllerConfigColl().count(), count);
  EXPECT_EQ(mirror.config->qsfpPlusControllerConfig("stale"), stale);

  expectNewLinkConverges();
  EXPECT_EQ(mirror.config->qsfpPlusControllerConfig("port"), copy);
}

}  // namespace
}  // namespace TestSupport
