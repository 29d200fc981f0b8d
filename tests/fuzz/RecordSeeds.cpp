// Records what a well-behaved peer sends to a link in each role, as inputs for the fuzzer to start
// from: record_seeds DIRECTORY
#include <fuzz/Trial.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

using namespace TestSupport;
using namespace TestSupport::Fuzz;

namespace {

constexpr unsigned seedsPerRole = 40;

/// Empty if the two links happened to share out the ids the other way round.
std::optional<std::string> tryToRecord(Setup setup, bool peerHasUpperIds) {
  Host host(setup);
  World const peer;
  World const copy;
  Churn churn(peer, 1000U + setup.seed, 12);
  Cable cable;
  host.mountOn(*cable.a.link);
  if (setup.role == Role::writablePublisher) {
    peer.mirrorOn(*cable.b.link);
  } else if (setup.isMirror() || setup.seed % 8 != 0) {
    churn.change(setup.seed);
    peer.publishOn(*cable.b.link, Link::Access::readWrite);
  }
  if (setup.role == Role::readOnlyPublisher) copy.mirrorOn(*cable.b.link);
  cable.settle();

  // The replaying link draws another nonce. Against the least or the greatest one, it still takes
  // the half of the ids that it had here.
  auto const nonce = [](std::string const& bytes) {
    return numberAt(records(bytes).at(0).payload, 4, 8);
  };
  if ((nonce(cable.toA) < nonce(cable.toB)) != peerHasUpperIds) return std::nullopt;
  cable.toA.replace(0, hello().size(),
                    record(1, 128, u32(wireVersion) + u64(peerHasUpperIds ? 0 : ~0ULL)));

  auto const settle = [&] {
    cable.settle();
    cable.toA += turnRecord(Turn::settle);
  };
  settle();
  for (int round = 0; round < 3; ++round) {
    churn.change(8);
    if (churn.below(8) == 0) cable.b.link->resync();
    settle();
    if (churn.below(3) == 0) {
      cable.toA += turnRecord(Turn::change);
      host.take(Turn::change);
      settle();
    }
  }
  // The peer's acknowledgements count what the host wrote in this run. Replayed, the host may not
  // have written as much yet when one arrives, and would rightly refuse it.
  std::string withoutAcks;
  for (Record const& each : records(cable.toA)) {
    if (!isAck(each)) withoutAcks += each.bytes;
  }
  return setup.bytes() + withoutAcks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: record_seeds DIRECTORY\n";
    return 2;
  }
  std::filesystem::path const directory = argv[1];
  std::filesystem::create_directories(directory);

  for (unsigned role = 0; role < static_cast<unsigned>(Role::count); ++role) {
    for (std::uint8_t seed = 0; seed < seedsPerRole; ++seed) {
      std::optional<std::string> input;
      while (!input) input = tryToRecord({Role(role), seed}, seed % 4 != 0);

      auto const file = directory / ("seed-" + std::to_string(role) + "-" + std::to_string(seed));
      if (!(std::ofstream(file, std::ios::binary) << *input << std::flush)) return 1;
      if (auto const [fault, refusal] = tryInput(*input); !fault.empty() || !refusal.empty()) {
        std::cerr << file << " does not replay cleanly: " << fault << refusal << "\n";
        return 1;
      }
    }
  }
}
