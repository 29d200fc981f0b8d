// Mirroring whole cells and long texts.
#include <kiv/log/Link.h>
#include <malloc.h>
#include <morlex/Morlex.h>
#include <sys/socket.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "Heap.h"
#include "Table.h"

namespace {

using namespace Hardware::Morlex;
using Kiv::NboAttrLog::Link;

void require(bool holds) {
  if (!holds) throw std::runtime_error("the mirror does not follow its source");
}

/// Mirrors one entity over a socket pair, and books each side's use of the heap.
class Mirroring {
 public:
  // Both links name the entity "root", which ties the mirror to its source. settle() then pumps
  // the two ends.
  Mirroring(Kiv::Ptr<Kiv::Entity> const& source, Kiv::Ptr<Kiv::Entity> const& mirror) {
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()) != 0) {
      throw std::runtime_error("socketpair");
    }
    sender_.emplace(fds[0]).publish("root", source);
    receiver_.emplace(fds[1]).mirror("root", mirror);
  }

  // Pumps both ends in turn until a round in which neither moves anything. The receiver's pump
  // runs even when the sender has just moved, as `|=` evaluates both sides. Only its pump stands
  // between the two heap readings, so its growth is booked apart from the sender's.
  void settle() {
    for (bool moved = true; moved;) {
      moved = sender_->pump();
      auto const before = Bench::heapBytes();
      moved |= receiver_->pump();
      receiverBytes_ += Bench::heapBytes() - before;
    }
    // Idle pumps alone don't prove success, so both links must also still be open.
    require(sender_->isOpen() && receiver_->isOpen());
  }

  std::int64_t receiverBytes() const { return receiverBytes_; }

 private:
  // Optional because the sockets that the links take are made in the constructor's body.
  std::optional<Link> sender_;
  std::optional<Link> receiver_;
  // A net sum: blocks freed during the receiver's pumps count as negative.
  std::int64_t receiverBytes_ = 0;
};

std::string portName(unsigned number) { return "Ethernet" + std::to_string(number); }

void addPorts(CellStatus& cell, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    cell.sfpPlusControllerStatusIs(portName(i))->generationIdIs(i);
}

// The source is filled once, outside the loop. Each iteration makes an empty mirror and a new
// socket pair, so all the children cross again.
Bench::Timed firstSync(unsigned children) {
  return [=](benchmark::State& state) {
    auto const source = cellStatusFactory("cell");
    addPorts(*source, children);
    for (auto _ : state) {
      {
        auto const mirror = cellStatusFactory("cell");
        Mirroring mirroring(source, mirror);
        mirroring.settle();
        // The clock stays stopped past the closing brace, which leaves the check and the
        // destruction of link and mirror out of the time.
        state.PauseTiming();
        require(mirror->sfpPlusControllerStatusColl().count() == children);
      }
      state.ResumeTiming();
    }
  };
}

Bench::Timed longText(std::size_t mebibytes) {
  return [=](benchmark::State& state) {
    // The shift turns mebibytes into bytes: 16 << 20 is 16,777,216.
    std::array<Kiv::String8, 2> const texts{std::string(mebibytes << 20, 'a'),
                                            std::string(mebibytes << 20, 'b')};
    auto const source = Kiv::make<MboControllerConfig>("mbo");
    auto const mirror = Kiv::make<MboControllerConfig>("mbo");
    Mirroring mirroring(source, mirror);
    mirroring.settle();
    std::size_t turn = 0;
    for (auto _ : state) {
      // Left alone, the allocator keeps the small text's pages and gives the large one's back.
      state.PauseTiming();
      ::malloc_trim(0);
      state.ResumeTiming();
      // The texts take turns, 'b' first and then 'a', so each write differs from the value that
      // the mirror holds.
      source->linkIs(1, texts.at(++turn % 2));
      mirroring.settle();
    }
    require(mirror->link(1) == source->link(1));
  };
}

// Settles once on construction, so that the cost of setting up the link is out of the way before a
// caller takes its first reading. `mirroring` must stay declared after the two cells that it is
// built from.
struct LiveCell {
  LiveCell() { mirroring.settle(); }

  Kiv::Ptr<CellStatus> source = cellStatusFactory("cell");
  Kiv::Ptr<CellStatus> mirror = cellStatusFactory("cell");
  Mirroring mirroring{source, mirror};
};

enum class Side { sender, receiver };

/// With its name, and its share of the cell's and the link's tables.
double heapOfAPort(Side side) {
  constexpr unsigned ports = 10'000;
  LiveCell cell;
  auto const before = Bench::heapBytes();
  auto const receiverBefore = cell.mirroring.receiverBytes();
  addPorts(*cell.source, ports);
  cell.mirroring.settle();
  require(cell.mirror->sfpPlusControllerStatusColl().count() == ports);

  auto const receiver = cell.mirroring.receiverBytes() - receiverBefore;
  // What grew outside the receiver's pumps is the sender's, source entities included. If the heap
  // grew by 12,000,000 bytes and the receiver booked 5,000,000, the sender's share is 7,000,000,
  // or 700 bytes a port.
  auto const sender = Bench::heapBytes() - before - receiver;
  return static_cast<double>(side == Side::sender ? sender : receiver) / ports;
}

double growthOverAMillionChildren() {
  constexpr unsigned batch = 100;
  LiveCell cell;
  unsigned number = 0;
  // Each child is deleted right after it is made, under a name not used before. `times` must be a
  // multiple of `batch`, or the last children would not be settled when the cycle ends.
  auto const cycle = [&](unsigned times) {
    while (times-- > 0) {
      Kiv::Name const name = portName(++number);
      cell.source->sfpPlusControllerStatusIs(name)->generationIdIs(number);
      cell.source->sfpPlusControllerStatusDel(name);
      if (number % batch == 0) cell.mirroring.settle();
    }
  };
  cycle(100 * batch);  // Lets tables and queues reach their working size.
  auto const before = Bench::heapBytes();
  cycle(1'000'000);
  // Shows that no pair was dropped on the way: 10,000 children to warm up and 1,000,000 counted
  // ones must give 2,020,000 mutations at the mirror.
  require(cell.mirror->mutationCount() == 2 * number);
  return static_cast<double>(Bench::heapBytes() - before);
}

// Ten times the children may take twelve times as long, which leaves little room above linear
// growth.
Bench::Ratio const manyChildren("first sync of 100,000 children / 10,000", 12, firstSync(100'000),
                                firstSync(10'000));
Bench::Ratio const largeText("mirrored text of 16 MiB / 1 MiB", 24, longText(16), longText(1));
Bench::Quantity const senderHeap("mirrored SfpPlusControllerStatus: sender's heap", 640, "bytes",
                                 [] { return heapOfAPort(Side::sender); });
Bench::Quantity const receiverHeap("mirrored SfpPlusControllerStatus: receiver's heap", 640,
                                   "bytes", [] { return heapOfAPort(Side::receiver); });
Bench::Quantity const growth("a million mirrored children come and go: heap growth", 0, "bytes",
                             growthOverAMillionChildren);

}  // namespace
