// One run of the fuzzer: a link, the entities behind it, and what must hold whatever it is sent.
//
// An input is the two bytes of a `Setup` and then the peer's bytes. Among these, a record for
// entity id 0 is not sent: it stands for a `Turn` that the link's own host takes at that point.
#pragma once

#include <support/Cable.h>
#include <support/Records.h>
#include <support/World.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace TestSupport::Fuzz {

enum class Role { emptyMirror, staleMirror, readOnlyPublisher, writablePublisher, count };

struct Setup {
  static constexpr std::size_t size = 2;

  static Setup of(std::string_view input);
  std::string bytes() const { return u8(static_cast<unsigned>(role)) + u8(seed); }
  bool isMirror() const { return role == Role::emptyMirror || role == Role::staleMirror; }

  Role role;
  /// Chooses what the entities hold at first, and how the host changes them.
  std::uint8_t seed;
};

enum class Turn {
  /// Pumps until the link is idle. Between two of these the peer reads nothing.
  settle,
  change,
  resync,
  /// Stores a text that is longer than the link's output.
  fillOutput,
  /// Sends a long record that means nothing, so that those behind it wrap around the input's ring.
  pad,
  count
};

inline std::string turnRecord(Turn turn) { return record(0, static_cast<std::int32_t>(turn), ""); }

/// The entities on the side that is under test.
class Host {
 public:
  explicit Host(Setup setup);

  World const& world() const { return world_; }
  void mountOn(Link& link) const;
  /// Does what `turn` does to the entities.
  void take(Turn turn);

 private:
  Setup setup_;
  World world_;
  /// A read-only publisher mirrors too, which gives its peer a place to refer to its entities from.
  World mirrored_;
  Churn churn_;
};

struct Outcome {
  /// What went wrong; empty if all held.
  std::string fault;
  /// Why the link closed before the input's end, which is no fault.
  std::string refusal;
};

Outcome tryInput(std::string_view input);

}  // namespace TestSupport::Fuzz
