// A fixed number of flags in one word.
#pragma once

#include <climits>

namespace Kiv {

/// Reports a broken precondition on the standard error stream and aborts.
[[noreturn]] void assertionFailed(char const* condition, char const* file, int line);

template <int bits, class Word>
class BitSet {
  static_assert(bits > 0 && bits <= static_cast<int>(sizeof(Word)) * CHAR_BIT);

 public:
  constexpr void set(int pos) { word_ |= mask(pos, setLine); }
  constexpr void reset(int pos) { word_ &= ~mask(pos, resetLine); }
  constexpr bool test(int pos) const { return holds(pos) && ((word_ >> pos) & 1) != 0; }
  constexpr bool intersects(BitSet other) const { return (word_ & other.word_) != 0; }

  bool operator==(BitSet const&) const = default;

 private:
  // Failures are reported under fixed coordinates, so that the report reads alike in every build.
  static constexpr char const* reportedFile = "/usr/include/Kiv/BitSet";
  static constexpr int setLine = 37;
  static constexpr int resetLine = 43;

  static constexpr bool holds(int pos) { return pos >= 0 && pos < bits; }
  static constexpr Word mask(int pos, int line) {
    if (!holds(pos)) assertionFailed("pos>=0 && pos<bits", reportedFile, line);
    return Word{1} << pos;
  }

  Word word_ = 0;
};

}  // namespace Kiv
