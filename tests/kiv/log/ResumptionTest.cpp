// What the upstream end keeps of the releases that a fallen link owes its peer, without a link.
#include <gtest/gtest.h>
#include <kiv/log/Resumption.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {
namespace {

using Kiv::EntityId;
using Kiv::NboAttrLog::Resumption;

/// A nonce that no other case on this thread closes with.
std::uint64_t freshNonce() {
  static std::uint64_t next = 0x5e5e'0000'0000'0000;
  return ++next;
}

// A release that the upstream end owes for a link that fell is kept with that link's count, once,
// after those that the link closed with unacknowledged, and named by no other link. Where the link
// left no count, nothing is kept: a mount that names it says 0, and the peer takes nothing that it
// brought for held.
TEST(Resumption, ReleasesOwedForAFallenLinkAreKeptOnceWithItsCount) {
  struct Case {
    std::string name;
    std::uint64_t received;
    std::vector<EntityId> closedWith;
    std::vector<EntityId> owed;
    std::vector<EntityId> kept;
  };
  std::vector<Case> const cases{
      {"each owed once, after those it closed with",
       7,
       {EntityId(5)},
       {EntityId(9), EntityId(5), EntityId(9), EntityId(11)},
       {EntityId(5), EntityId(9), EntityId(11)}},
      {"owed where it closed with none", 3, {}, {EntityId(7)}, {EntityId(7)}},
      {"no id is nothing owed", 3, {}, {EntityId()}, {}},
      {"a link that left no count keeps none", 0, {}, {EntityId(7)}, {}},
  };
  for (Case const& each : cases) {
    SCOPED_TRACE(each.name);
    std::uint64_t const fallen = freshNonce();
    std::uint64_t const other = freshNonce();
    Resumption::closedIs(fallen, each.received, {}, each.closedWith);
    Resumption::closedIs(other, 4);
    for (EntityId const id : each.owed) Resumption::releaseOwed(fallen, id);
    EXPECT_EQ(Resumption::lostReleasesOn(fallen), each.kept);
    EXPECT_EQ(Resumption::lostReleasesOn(other), std::vector<EntityId>{});
  }
}

// The releases owed go with the count once the thread keeps too many counts: a later mount then
// says 0, and the peer takes the link for unknown, so that nothing it brought is taken for held.
TEST(Resumption, ReleasesOwedGoWithTheCountOfTheirLink) {
  std::uint64_t const fallen = freshNonce();
  Resumption::closedIs(fallen, 5);
  Resumption::releaseOwed(fallen, EntityId(9));
  ASSERT_EQ(Resumption::lostReleasesOn(fallen), std::vector<EntityId>{EntityId(9)});
  for (std::size_t i = 0; i < Resumption::mostCounts; ++i) Resumption::closedIs(freshNonce(), 1);
  EXPECT_EQ(Resumption::receivedOn(fallen), 0U);
  EXPECT_EQ(Resumption::lostReleasesOn(fallen), std::vector<EntityId>{});
  // Nor does a release owed later bring either back.
  Resumption::releaseOwed(fallen, EntityId(11));
  EXPECT_EQ(Resumption::lostReleasesOn(fallen), std::vector<EntityId>{});
}

}  // namespace
}  // namespace TestSupport
