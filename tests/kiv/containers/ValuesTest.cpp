/*
 * Covers the small value types at their edges: texts that are empty or contain zero bytes, numbers
 * just out of range, and guards that restore a place when their scope ends. The exception tests
 * check which ids an exception carries and whether an open `Expect` guard covers its kind. The
 * last test makes the process abort on purpose.
 */
#include <gtest/gtest.h>
#include <kiv/containers/Scoped.h>
#include <kiv/containers/String8.h>
#include <kiv/containers/U1.h>
#include <support/Raises.h>

namespace Kiv {
namespace {

using namespace std::string_literals;

TEST(String8, EveryEmptyTextIsTheSame) {
  // Seven ways to get an empty text, among them a null pointer and a `substr` from a negative
  // position. All must compare, hash and print alike.
  for (String8 const& text : {String8(), String8(nullptr), String8(""), String8("ab").substr(2),
                              String8("ab").substr(-1), String8() + "", format("%s", "")}) {
    EXPECT_TRUE(text.empty() && text == String8() && text == nullptr);
    EXPECT_STREQ(text.charPtr(), "");
    EXPECT_EQ(text.hash(), String8().hash());
  }
  EXPECT_FALSE(String8("a") == nullptr);
}

TEST(String8, ComparesAndHashesByAllItsBytes) {
  // The `s` suffix keeps all three bytes, whereas a plain literal read as a C string would end
  // after the a.
  String8 const text = "a\0b"s;
  String8 const joined = "a" + String8("\0"s) + "b";
  EXPECT_EQ(text, joined);
  EXPECT_EQ(text.hash(), joined.hash());
  EXPECT_FALSE(text < joined);
  EXPECT_NE(text, "a");
  EXPECT_NE(text, String8("a\0c"s));
  EXPECT_LT(text, String8("a\0c"s));
}

TEST(String8, PositionKeepsItsTextAndKnowsItsEnd) {
  struct Case {
    int position;
    bool eot;
    char const* rest;
  };
  for (auto const [position, eot, rest] :
       {Case{-1, false, ""}, {0, false, "abc"}, {2, false, "c"}, {3, true, ""}, {9, true, ""}}) {
    // The text is a temporary that is gone after this line, so the checks below work only if the
    // iterator keeps it alive. Position -1 is before the text and not at its end, yet it reads as
    // empty; 9 counts as the end, just like 3.
    String8::IteratorConst const at(String8("abc"), position);
    EXPECT_EQ(at.eot(), eot) << position;
    EXPECT_EQ(String8(at), rest) << position;
    EXPECT_EQ(*at, rest[0]) << position;
  }
  EXPECT_TRUE(String8::Iterator().eot());
}

TEST(U1, TakesOnlyZeroAndOne) {
  EXPECT_EQ(U1(0).value(), 0);
  EXPECT_EQ(U1(1).value(), 1);
  // Cut to a byte, 256 would pass as 0, so the range check has to see the whole number.
  for (int const number : {2, 255, 256, -1}) {
    EXPECT_THAT([&] { U1{number}; },
                Support::raises<RangeException>("U1::value < 0 or > 0x01 not allowed"));
  }
}

TEST(Scoped, NestedGuardsLeaveEachOuterValueAndAThrowRestoresToo) {
  unsigned depth = 7;
  {
    Scoped<unsigned*> const outer(&depth, 8);
    {
      Scoped<unsigned*> const inner(&depth, 9);
      EXPECT_EQ(depth, 9u);
    }
    EXPECT_EQ(depth, 8u);
    // The guard sets 0 and the throw unwinds it, which must bring back 8, the outer guard's value,
    // and not the original 7.
    EXPECT_ANY_THROW({
      Scoped<unsigned*> const failing(&depth, 0);
      throw 1;
    });
    EXPECT_EQ(depth, 8u);
  }
  EXPECT_EQ(depth, 7u);
  // A null place is allowed, and the guard then does nothing.
  Scoped<unsigned*> const nowhere(nullptr, 1);
}

TEST(Scoped, ReachesAPlaceThroughItsOwnAccessorsAndLeavesTheNamedValue) {
  struct Bit {
    using Value = bool;
    bool get() const { return (*word & mask) != 0; }
    void set(bool on) const { *word = on ? *word | mask : *word & ~mask; }
    unsigned* word;
    unsigned mask;
  };
  unsigned word = 0b101;
  {
    Scoped<Bit> const high(Bit{&word, 0b100}, false);
    Scoped<Bit> const middle(Bit{&word, 0b010}, true);
    // The second template argument is the value to leave behind, in place of the one found. Inside
    // the block 101 becomes 011. Afterwards the high and middle bits return to 1 and 0, but the
    // low bit ends as 0 although it began as 1, which gives 100.
    Scoped<Bit, false> const low(Bit{&word, 0b001}, true);
    EXPECT_EQ(word, 0b011u);
  }
  EXPECT_EQ(word, 0b100u);
}

TEST(Exception, RangeExceptionAddsIdTwelveToThoseGiven) {
  auto const ids = RangeException("", Exception::IdBitArray().add(Exception::Id(5))).ids();
  EXPECT_EQ(ids, Exception::IdBitArray().add(Exception::Id(5)).add(Exception::Id(12)));
}

TEST(Exception, IsExpectedOnlyWhileAGuardForItsKindIsOpen) {
  {
    Expect const outer(Exception::rangeException);
    EXPECT_FALSE(NameInUseException("").wasExpected());
    Expect const inner(Exception::nameInUseException);
    // The inner guard is for another kind and does not hide the outer one.
    EXPECT_TRUE(RangeException("").wasExpected());
  }
  EXPECT_FALSE(RangeException("").wasExpected());
}

TEST(BitSetDeathTest, PositionOutsideTheSetAborts) {
  BitSet<29, unsigned> bits;
  bits.set(28);
  bits.set(0);
  bits.reset(0);
  EXPECT_TRUE(bits.test(28) && !bits.test(0));
  // Valid positions are 0 to 28. Bit 29 would still fit into the `unsigned` word, so only the
  // check can stop it.
  EXPECT_DEATH(bits.set(29), "BitSet:37: .*pos>=0 && pos<bits");
  EXPECT_DEATH(bits.reset(-1), "BitSet:43: .*pos>=0 && pos<bits");
}

}  // namespace
}  // namespace Kiv
