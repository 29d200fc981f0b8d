/*
 * Replays one input against a link and the entities behind it. `Trial` splits the bytes into
 * records, gives the plug those with a nonzero entity id, and lets the host act for the others. It
 * then settles the link, hangs up, and collects what went wrong in one `Outcome`. A read-only
 * publisher gets a twin with the same seed and turns but no peer, so that a difference between the
 * two must come from the peer. `tryInput` wraps the run in reference tracking, to see what
 * outlives it.
 */
#include <fuzz/Trial.h>
#include <kiv/containers/PtrTrack.h>
#include <kiv/log/LogExceptions.h>
#include <morlex/model/AllAttr.h>

#include <optional>

namespace TestSupport::Fuzz {
namespace {

using namespace Hardware::Morlex;

constexpr unsigned longestText = 12;
constexpr int changesAtFirst = 60;
constexpr int changesInATurn = 4;
/// The host's own work must not outweigh the peer's.
constexpr unsigned mostTurns = 40;
constexpr unsigned mostRounds = 20'000;

// Ends the recursion below: an attribute that is no `Ptr` adds nothing of its own.
template <class Value>
std::uint64_t mutations(Value const& /*value*/) {
  return 0;
}

/// The changes counted by `entity` and by all that it holds or refers to.
template <class T>
std::uint64_t mutations(Kiv::Ptr<T> const& entity) {
  // An unset reference counts as zero. No list of visited entities is kept, so one that is reached
  // by two paths counts twice, which does not matter while both worlds are walked alike.
  if (!entity) return 0;
  std::uint64_t sum = entity->mutationCount();
  if constexpr (requires { typename T::Attr; }) {
    T::Attr::Published::forEach([&]<class A>(A) {
      if constexpr (Model::CollectionAttribute<A>) {
        for (auto const& member : (*entity).*A::field) {
          sum += mutations(((*entity).*A::get)(member->fwkKey()));
        }
      } else {
        sum += mutations(((*entity).*A::get)());
      }
    });
  }
  return sum;
}

std::uint64_t mutations(World const& world) {
  return mutations(world.config) + mutations(world.status) + mutations(world.allConfig) +
         mutations(world.allStatus);
}

class Trial {
 public:
  explicit Trial(Setup setup) : host_(setup) {
    // Built from the same setup, so its `Churn` starts from the same seed as the host's.
    if (setup.role == Role::readOnlyPublisher) twin_.emplace(setup);
    host_.mountOn(*plug_.link);
  }

  Outcome run(std::string_view bytes) {
    unsigned turns = 0;
    for (Record const& each : records(bytes)) {
      // What remains after the loop is the tail that was not split into records; it is sent as it
      // stands.
      bytes.remove_prefix(each.bytes.size());
      if (each.id != 0) {
        plug_.give(each.bytes);
      } else if (turns++ < mostTurns) {
        // The cast comes before the remainder, so a negative attribute also names a turn: -1
        // becomes 4294967295, and modulo 5 that is 0, `settle`.
        take(Turn(static_cast<unsigned>(each.attribute) % static_cast<unsigned>(Turn::count)));
      }
    }
    plug_.give(std::string(bytes));
    take(Turn::settle);
    // Read before the hang-up, which must leave an error of its own.
    outcome_.refusal = plug_.link->error();

    plug_.hangUp();
    pump(false);
    if (plug_.link->isOpen() || plug_.link->error().empty()) fault("the link missed the hang-up");
    take(Turn::change);  // The entities outlast the link, and stay usable.
    if (twin_) expectTwinIsEqual();
    return outcome_;
  }

 private:
  void take(Turn turn) {
    if (turn == Turn::pad) plug_.give(record(2, 0, std::string(65'000, 'p')));
    // The link works through the bytes given so far before the host acts, so a turn keeps its
    // place among the records.
    pump(turn == Turn::settle);
    if (turn == Turn::resync) plug_.link->resync();
    host_.take(turn);
    if (twin_) twin_->take(turn);
  }

  void pump(bool peerReads) {
    // Output is taken only once the link itself has no more to do, and taking some calls for
    // another round.
    for (unsigned rounds = 0; plug_.pump() || (peerReads && !plug_.take().empty()); ++rounds) {
      if (rounds == mostRounds) return fault("the link never comes to rest");
    }
    if (peerReads && plug_.link->wantsWrite()) fault("an idle link would keep its host polling");
  }

  void expectTwinIsEqual() {
    std::string const differences = twin_->world().differences(host_.world());
    // The counts also reveal a value that was changed and then changed back, which a comparison of
    // contents would miss.
    if (!differences.empty() || mutations(twin_->world()) != mutations(host_.world())) {
      fault("the peer changed what is read-only\n" + differences);
    }
  }

  void fault(std::string const& text) { outcome_.fault += text + "\n"; }

  // Declared before `plug_`, and so destroyed after it.
  Host host_;
  /// Takes the same turns as a read-only publisher, but has no link.
  std::optional<Host> twin_;
  Plug plug_{Cable::smallest};
  Outcome outcome_;
};

}  // namespace

Setup Setup::of(std::string_view input) {
  return {Role(numberAt(input, 0, 1) % static_cast<unsigned>(Role::count)),
          static_cast<std::uint8_t>(numberAt(input, 1, 1))};
}

Host::Host(Setup setup) : setup_(setup), churn_(world_, setup.seed, longestText) {
  if (setup.role != Role::emptyMirror) churn_.change(changesAtFirst);
}

void Host::mountOn(Link& link) const {
  if (setup_.isMirror()) return world_.mirrorOn(link);
  bool const isWritable = setup_.role == Role::writablePublisher;
  world_.publishOn(link, isWritable ? Link::Access::readWrite : Link::Access::readOnly);
  if (!isWritable) mirrored_.mirrorOn(link);
}

void Host::take(Turn turn) {
  // A peer may have published what this end mirrors read-only: the mutator then refuses the
  // host's change, as the link promises, and the link stays sound.
  try {
    if (turn == Turn::change) churn_.change(changesInATurn);
    if (turn == Turn::fillOutput) {
      std::string const text(Cable::smallest.outputBytes + 10'000,
                             static_cast<char>(churn_.below(2)));
      world_.config->qsfpPlusControllerConfigIs("k1")->linkIs(1, text);
    }
  } catch (Kiv::ReadOnlyException const&) {
  }
}

Outcome tryInput(std::string_view input) {
  if (input.size() < Setup::size) return {};
  Kiv::ptrifTrackOn_ = true;
  // The temporary `Trial` dies at the end of this statement, so a count above zero on the next
  // line means that something kept a reference.
  Outcome outcome = Trial(Setup::of(input)).run(input.substr(Setup::size));
  if (Kiv::PtrTrack::ptrifs() != 0) outcome.fault += "objects outlived the link and its roots\n";
  Kiv::ptrifTrackOn_ = false;
  return outcome;
}

}  // namespace TestSupport::Fuzz
