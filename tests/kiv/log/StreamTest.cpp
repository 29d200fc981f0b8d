// The output buffer and the input ring.
#include <gtest/gtest.h>
#include <kiv/log/Out.h>
#include <support/Records.h>

#include <algorithm>

namespace TestSupport {
namespace {

using namespace Kiv::NboAttrLog;

MsgHeader const header{Kiv::EntityId(3), 258};

std::string unsent(Out const& out) { return {out.unsent().begin(), out.unsent().end()}; }

TEST(Out, RecordThatIsCutShortNeverShows) {
  auto const out = Kiv::make<Out>(1000, nullptr);
  writeRecord(out, header, 1U);
  out->nextHeaderIs(header);
  // The record is begun but not closed, so its bytes must stay out of unsent(), and the next
  // record must take their place.
  out << Out::transactOpen << 2U;
  EXPECT_EQ(unsent(*out), record(3, 258, u32(1)));

  // With the four bytes of its length, this string makes a record of maxRecordSize + 1 bytes, the
  // shortest that is refused.
  Kiv::String8 const tooLong(std::string(maxRecordSize - recordOverhead - 3, 'x'));
  EXPECT_THROW(writeRecord(out, header, tooLong), Kiv::RangeException);
  writeRecord(out, header, 3U);
  EXPECT_EQ(unsent(*out), record(3, 258, u32(1)) + record(3, 258, u32(3)));
}

TEST(Out, LongestRecordsFitBeyondTheCapacityAndSurvivePartialSends) {
  auto const out = Kiv::make<Out>(1000, nullptr);
  std::string expected;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    std::string const longest(maxRecordSize - recordOverhead - 4, letter);
    writeRecord(out, header, Kiv::String8(longest));
    expected += record(3, 258, text(longest));
    // Compared inside ASSERT_TRUE, since ASSERT_EQ would print both long strings on a failure.
    ASSERT_TRUE(unsent(*out) == expected) << letter;
    EXPECT_EQ(out->freeBytes(), 0U);

    // Up to 'f' less than the capacity leaves per round, so unsent records pile up; from 'g' on
    // two thirds of the backlog goes, which drains it and cuts records at changing places.
    std::size_t const count = letter < 'g' ? 999 : expected.size() * 2 / 3;
    out->sent(count);
    expected.erase(0, count);
  }
}

TEST(Out, SizeAnchorLimitsOnePieceAndRestoresTheLimit) {
  auto const out = Kiv::make<Out>(1000, nullptr);
  auto position = Kiv::String8("abcdef").begin();
  {
    // Six bytes hold the four-byte length and "ab". The length written is what remains of the
    // whole string, 6 and then 4, not the size of the piece; writing moves position on to "cdef".
    Kiv::ConnectionOutSizeAnchor const anchor(out, 6);
    writeRecord(out, header, position);
  }
  writeRecord(out, header, position);
  EXPECT_EQ(unsent(*out), record(3, 258, u32(6) + "ab") + record(3, 258, u32(4) + "cdef"));
}

// Free space comes as one contiguous span, which may end at the wrap, so a feed can take several
// rounds. Without the check for an empty span, a full ring would loop forever.
void feed(In& in, std::string_view bytes) {
  while (!bytes.empty()) {
    auto const space = in.freeSpace();
    ASSERT_FALSE(space.empty());
    std::size_t const count = std::min(space.size(), bytes.size());
    std::copy_n(bytes.begin(), count, space.begin());
    in.received(count);
    bytes.remove_prefix(count);
  }
}

TEST(In, RecordIsReadWhereverTheRingWrapsAndNeverPastItsEnd) {
  std::string const bytes = record(peerId(0), -260, u64(0x0102030405060708) + text("hello"));
  for (std::size_t beforeWrap = 0; beforeWrap <= bytes.size(); ++beforeWrap) {
    auto const in = Kiv::make<In>();
    MsgHeader read;
    // The two fillers take up ringSize - beforeWrap bytes together, so the record under test
    // starts beforeWrap bytes before the ring's end: at 0 it starts on the wrap, at bytes.size()
    // it ends there.
    for (std::size_t const size : {maxRecordSize, In::ringSize - maxRecordSize - beforeWrap}) {
      feed(*in, record(3, 0, std::string(size - recordOverhead, 'x')));
      ASSERT_TRUE(in->nextRecord(read));
    }
    for (char const byte : bytes) {
      ASSERT_FALSE(in->nextRecord(read));
      feed(*in, {&byte, 1});
    }
    // A second copy follows directly, so the reads past the first record's end below are refused
    // because of its bounds, not for want of bytes.
    feed(*in, bytes);

    ASSERT_TRUE(in->nextRecord(read));
    EXPECT_EQ(read.entityId.value(), peerId(0));
    EXPECT_EQ(read.attributeId, -260);
    EXPECT_THROW(in->positionIs(in->position() - 1), Kiv::InternalException);
    EXPECT_EQ(in->nextU64(), 0x0102030405060708U);
    EXPECT_EQ(in->nextString(), "hello");
    EXPECT_THROW(in->nextU8(), Kiv::InternalException);
    EXPECT_THROW(in->nextBytes(1), Kiv::InternalException);

    // The position may come back to the payload's end, but not go one byte past it.
    In::Position const end = in->position();
    in->positionIs(end - 5);
    in->positionIs(end);
    EXPECT_THROW(in->positionIs(end + 1), Kiv::InternalException);
    EXPECT_EQ(in->position(), end);
    EXPECT_EQ(in->remaining(), 0U);
  }
}

}  // namespace
}  // namespace TestSupport
