// Scalar changes on their way to a mirror.
#include <kiv/log/Link.h>
#include <morlex/Morlex.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#ifdef HAVE_PROTOBUF
#include <Change.pb.h>
#endif

#include <array>
#include <stdexcept>
#include <unordered_map>

#include "Heap.h"
#include "Table.h"

namespace {

using namespace Hardware::Morlex;
using Kiv::NboAttrLog::Link;

constexpr int batchSize = 1000;
constexpr double recordBytes = 32;

std::array<int, 2> socketPair() {
  std::array<int, 2> fds{};
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()) != 0) throw std::runtime_error("no socket");
  return fds;
}

struct MirroredPort {
  /// `access` readWrite lets the mirror write too; the publisher then arbitrates what it writes.
  explicit MirroredPort(Link::Access access = Link::Access::readOnly) {
    sender.publish("port", source, access);
    receiver.mirror("port", mirror);
    while (sender.pump() || receiver.pump()) {
    }
  }

  void changeBatch() {
    for (int i = 0; i < batchSize; ++i) source->generationIdIs(++value);
  }

  void mirrorBatch() {
    changeBatch();
    while (mirror->generationId() != value) {
      bool const sent = sender.pump();
      if (!receiver.pump() && !sent) throw std::runtime_error("the mirror does not follow");
    }
  }

  /// The same batch written at the mirror, which notes each change until the publisher
  /// acknowledges it, and carried to the publisher.
  void mirrorBatchBack() {
    for (int i = 0; i < batchSize; ++i) mirror->generationIdIs(++value);
    while (source->generationId() != value) {
      bool const sent = receiver.pump();
      if (!sender.pump() && !sent) throw std::runtime_error("the publisher does not follow");
    }
    // The publisher's acknowledgement, which the mirror takes in.
    while (sender.pump() || receiver.pump()) {
    }
  }

  Kiv::Ptr<SfpPlusControllerConfig> source = sfpPlusControllerConfigFactory("port");
  Kiv::Ptr<SfpPlusControllerConfig> mirror = sfpPlusControllerConfigFactory("port");
  std::array<int, 2> fds = socketPair();
  Link sender{fds[0]};
  Link receiver{fds[1]};
  unsigned value = 0;
};

void mirrorChanges(benchmark::State& state) {
  MirroredPort port;
  while (state.KeepRunningBatch(batchSize)) port.mirrorBatch();
  if (port.mirror->mutationCount() != port.value) throw std::runtime_error("changes were merged");
}

#ifdef HAVE_PROTOBUF
void protobufChanges(benchmark::State& state) {
  constexpr std::uint64_t entity = 3;
  std::unordered_map<std::uint64_t, std::array<unsigned, 6>> entities{{entity, {}}};
  Bench::Change sent, received;
  std::array<char, 32> bytes;
  unsigned value = 0;
  for (auto _ : state) {
    sent.set_entity(entity);
    sent.set_attribute(263);
    sent.set_value(++value);
    sent.SerializeToArray(bytes.data(), bytes.size());
    received.ParseFromArray(bytes.data(), sent.GetCachedSize());
    auto const index = static_cast<std::size_t>(received.attribute() - Kiv::firstOwnAttrId);
    entities.at(received.entity()).at(index) = received.value();
    benchmark::DoNotOptimize(entities);
  }
}
#else
constexpr auto protobufChanges = nullptr;
#endif

double allocationsOfManyChanges() {
  MirroredPort port;
  port.mirrorBatch();
  auto const before = Bench::allocations();
  for (int i = 0; i < 100; ++i) port.mirrorBatch();
  return static_cast<double>(Bench::allocations() - before);
}

void mirrorChangesBack(benchmark::State& state) {
  MirroredPort port(Link::Access::readWrite);
  while (state.KeepRunningBatch(batchSize)) port.mirrorBatchBack();
  if (port.source->mutationCount() != port.value) throw std::runtime_error("changes were merged");
}

constexpr int countedBatches = 100;

/// Sender and receiver in one process, so that one count holds both ends.
void instructionsOfManyChanges(Bench::Counted const& count) {
  MirroredPort port;
  port.mirrorBatch();
  count([&] {
    for (int i = 0; i < countedBatches; ++i) port.mirrorBatch();
  });
}

/// The same for changes that the mirror writes, where the publisher arbitrates.
void instructionsOfManyChangesBack(Bench::Counted const& count) {
  MirroredPort port(Link::Access::readWrite);
  port.mirrorBatchBack();
  count([&] {
    for (int i = 0; i < countedBatches; ++i) port.mirrorBatchBack();
  });
}

/// What the peer gets when it reads at last, less what the kernel held. That includes the one
/// record with the latest value, which is written only then.
double outputHeldForStalledPeer() {
  MirroredPort port;
  for (int changes = 0; changes < 10'000'000; changes += batchSize) {
    port.changeBatch();
    port.sender.pump();
  }
  int inKernel = 0;
  ::ioctl(port.receiver.fd(), FIONREAD, &inKernel);

  double total = 0;
  std::array<char, 4096> bytes;
  for (bool moved = true; moved;) {
    ssize_t const count = ::recv(port.receiver.fd(), bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (count > 0) total += static_cast<double>(count);
    moved = port.sender.pump() || count > 0;
  }
  return total - inKernel;
}

Bench::Ratio const speed("mirrored u32 change / protobuf in memory", 1.2, mirrorChanges,
                         protobufChanges);
Bench::Quantity const heap("mirrored u32 change, 100,000 times: heap", 0, "allocations",
                           allocationsOfManyChanges);
Bench::Instructions const cost("mirrored u32 change, both ends: instructions", 470,
                               countedBatches* batchSize, instructionsOfManyChanges);
// Where the mirror may write, a change that it makes is noted until the publisher acknowledges it.
Bench::Ratio const speedBack("u32 change written at the non-arbiter / read-only mirrored", 1.3,
                             mirrorChangesBack, mirrorChanges);
Bench::Instructions const costBack("u32 change written at the non-arbiter, both ends: instructions",
                                   470 * 1.3, countedBatches* batchSize,
                                   instructionsOfManyChangesBack);
Bench::InstructionRatio const costRatio(
    "u32 change written at the non-arbiter / read-only mirrored: instructions", 1.3,
    "u32 change written at the non-arbiter, both ends: instructions",
    "mirrored u32 change, both ends: instructions");
Bench::Quantity const held("mirrored u32 change, 10 million unread: output held",
                           static_cast<double>(Link::Options().outputBytes) + recordBytes, "bytes",
                           outputHeldForStalledPeer);

}  // namespace
