// Changes an input record by record. A link closes at the first record that is wrongly framed, so
// changing bytes blindly would seldom get past the framing.
#include <fuzz/Trial.h>

#include <algorithm>
#include <array>
#include <random>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t most);

namespace TestSupport::Fuzz {
namespace {

/// Types of every kind that the seeds never announce as orphans.
constexpr std::array typeNames{"Hardware::Morlex::CellConfig",
                               "Hardware::Morlex::CellStatus",
                               "Hardware::Morlex::AllStatusDir",
                               "Hardware::Morlex::OperationalMode",
                               "Hardware::Morlex",
                               "Hardware::OmekDesc",
                               "Kiv::Dir",
                               "Kiv::Entity",
                               "Kiv::String8"};

class Mutator {
 public:
  Mutator(std::uint8_t const* data, std::size_t size, unsigned seed) : random_(seed) {
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    setup_ = input.substr(0, Setup::size);
    setup_.resize(Setup::size);
    records_ = records(input.substr(std::min(size, Setup::size)));
    if (records_.empty()) records_ = records(hello());
  }

  std::size_t below(std::size_t limit) { return random_() % limit; }

  void mutate() {
    // Late records more often: an early change tends to close the link before the rest is read.
    std::size_t const at = std::max(below(records_.size()), below(records_.size()));
    switch (below(12)) {
      case 0:
        return erase(at, 1 + below(4));
      case 1:
        return erase(at, records_.size());
      case 2:
        return insert(at, any().bytes);
      case 3:
        return insert(at, turnRecord(Turn(below(static_cast<std::size_t>(Turn::count)))));
      case 4:
        return insert(at, inventedRecord());
      case 5:
        return insert(at, altered(any()));
      case 6:
        return split(at);
      case 7:
        // The other mirror or the other publisher: what may be written there is forbidden here.
        setup_[0] ^= 1;
        return;
      default:
        insert(at + 1, altered(records_[at]));
        return erase(at, 1);
    }
  }

  /// Takes in a run of the records of `other`.
  void splice(Mutator& other) {
    std::size_t const from = below(other.records_.size());
    std::string run;
    for (std::size_t i = from; i < other.records_.size() && below(8) != 0; ++i) {
      run += other.records_[i].bytes;
    }
    insert(1 + below(records_.size()), run);
  }

  std::size_t copyTo(std::uint8_t* data, std::size_t most) const {
    std::string all = setup_;
    for (Record const& each : records_) all += each.bytes;
    return all.copy(reinterpret_cast<char*>(data), most);
  }

 private:
  Record const& any() { return records_[below(records_.size())]; }
  /// One of the first ids that the link itself issues. The peer's nonce says from which half.
  std::uint64_t linksId() {
    bool const peerIsLower = records_.front().bytes == hello();
    return (peerIsLower ? 3 : peerId(0)) + 2 * below(32);
  }
  /// That, or an id that the peer uses, or one near it.
  std::uint64_t anyId() {
    return below(3) == 0 ? linksId() : any().id + (below(2) == 0 ? 0 : 2 * below(12));
  }
  std::int32_t anyAttribute() { return 258 + static_cast<std::int32_t>(below(18)); }

  auto position(std::size_t at) {
    return records_.begin() + static_cast<std::ptrdiff_t>(std::min(at, records_.size()));
  }
  void insert(std::size_t at, std::string const& bytes) {
    auto const added = records(bytes);
    records_.insert(position(at), added.begin(), added.end());
  }
  void erase(std::size_t at, std::size_t count) {
    if (at != 0) records_.erase(position(at), position(at + count));
  }

  /// Also of the kinds that a link takes but never sends, and that no seed therefore holds.
  std::string inventedRecord() {
    Record const& model = any();
    switch (below(7)) {
      case 0:
        return release(anyId());
      case 1:
        return marker(model.id, below(2) == 0 ? model.attribute : anyAttribute(), Marker(below(3)));
      case 2:
        return record(anyId(), 135, u32(static_cast<std::uint32_t>(below(4))));
      case 3:
        return release(model.id) + orphan(typeNames[below(typeNames.size())], "k1", model.id);
      case 4:
        return record(model.id, 138, u32(static_cast<std::uint32_t>(random_())));
      case 5:
        return strayMember();
      default:
        return record(model.id, model.attribute < 0 ? -144 : 144,
                      u16(8) + u16(below(4) == 0 ? static_cast<unsigned>(below(40)) : 0) +
                          i32(model.attribute) + (model.attribute < 0 ? "" : u32(0)) +
                          model.payload);
    }
  }

  /// A member that names a group which does not hold it, and then changes its presence.
  std::string strayMember() {
    std::uint64_t const id = peerId(1000 + static_cast<unsigned>(below(1000)));
    std::uint64_t const group = below(4) == 0 ? anyId() : linksId();
    return orphan("Hardware::Morlex::PymControllerStatus", "k1", id, u64(group)) +
           record(id, 258, u8(1)) + record(id, 258, u8(0));
  }

  std::string altered(Record each) {
    std::string& payload = each.payload;
    std::size_t const choice = below(9);
    if (choice == 0) {
      each.id = anyId();
    } else if (choice == 1) {
      each.attribute = each.id == 1 ? 128 + static_cast<std::int32_t>(below(10)) : anyAttribute();
    } else if (choice == 2 && payload.size() >= 4) {
      // The removal of the member that the record names, by number or by name.
      each.attribute = static_cast<std::int32_t>(-static_cast<std::uint32_t>(each.attribute));
      payload = payload.substr(0, 4 + (below(2) == 0 ? 0 : numberAt(payload, 0, 4)));
    } else if (choice <= 4 && payload.size() >= 8) {
      payload.replace(payload.size() - 8, 8, choice == 3 ? entityId(anyId()) : u64(anyId()));
    } else if (choice == 5 && payload.size() >= 16) {
      // Where an announcement has its last argument.
      payload.replace(payload.size() - 16, 8, u64(anyId()));
    } else {
      std::size_t const size = payload.size();
      payload.resize(size + 16);
      payload.resize(
          LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(payload.data()), size, payload.size()));
    }
    return record(each.id, each.attribute, payload);
  }

  /// Cuts the next text, from record `at` on, into two pieces.
  void split(std::size_t at) {
    auto const found = std::find_if(position(at), records_.end(), [](Record const& each) {
      return each.payload.size() > 8 && numberAt(each.payload, 4, 4) == each.payload.size() - 8;
    });
    if (found == records_.end()) return;
    Record const whole = *found;
    std::size_t const cut = 8 + below(whole.payload.size() - 8);
    at = static_cast<std::size_t>(found - records_.begin());
    insert(at + 1 + below(3), record(whole.id, whole.attribute,
                                     whole.payload.substr(0, 4) + text(whole.payload.substr(cut))));
    insert(at + 1, record(whole.id, whole.attribute, whole.payload.substr(0, cut)));
    erase(at, 1);
  }

  std::minstd_rand random_;
  std::string setup_;
  /// Never empty.
  std::vector<Record> records_;
};

}  // namespace
}  // namespace TestSupport::Fuzz

using TestSupport::Fuzz::Mutator;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t most, unsigned seed) {
  Mutator mutator(data, size, seed);
  if (mutator.below(10) == 0) return LLVMFuzzerMutate(data, size, most);
  mutator.mutate();
  return mutator.copyTo(data, most);
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(std::uint8_t const* first, std::size_t firstSize,
                                                 std::uint8_t const* second, std::size_t secondSize,
                                                 std::uint8_t* out, std::size_t most,
                                                 unsigned seed) {
  Mutator mutator(first, firstSize, seed);
  Mutator other(second, secondSize, seed);
  mutator.splice(other);
  return mutator.copyTo(out, most);
}
