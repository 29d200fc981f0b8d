/*
 * Tests how a group's presence follows that of its members. Setting a member reaches the group
 * through the member's back pointer; the group takes the OR over the members it holds and, on a
 * change, announces its presence and then a new generation id. The tests also cut this link by
 * removing members, redirecting them or destroying the group, even in mid-call.
 */
#include <gtest/gtest.h>
#include <morlex/Morlex.h>
#include <support/Reactors.h>

#include <functional>
#include <utility>

namespace Hardware::Morlex {
namespace {

using Support::attach;
using Support::Log;
using Support::take;

struct GroupWatcher : PymGroupControllerStatus::Notifiee {
  // Weak, so that the group can die while the watcher is attached.
  GroupWatcher() { isWeakReferenceIs(true); }
  void onModulePresent() override {
    log.push_back(notifier()->modulePresent() ? "present" : "absent");
    if (auto const action = std::exchange(once, nullptr)) action();
  }
  void onGenerationId() override {
    log.push_back("generation " + std::to_string(notifier()->generationId()));
  }

  Log log;
  /// Runs at the next change of presence.
  std::function<void()> once;
};

struct MemberWatcher : PymControllerStatus::Notifiee {
  void onModulePresent() override { log.push_back("presence"); }
  // Throws on purpose: the handler below receives the attribute's id, so a changed back pointer
  // appears in the log as that id.
  void onPymGroupControllerStatus() override { throw 0; }
  void onNotificationException(Kiv::AttributeId id) override { log.push_back(std::to_string(id)); }
  Log log;
};

struct GroupPresence : testing::Test {
  Kiv::Ptr<PymGroupControllerStatus> group = pymGroupControllerStatusFactory("group");
  Kiv::Ptr<PymControllerStatus> a = group->pymControllerStatusIs("a");
  Kiv::Ptr<PymControllerStatus> b = group->pymControllerStatusIs("b");
  Kiv::Ptr<GroupWatcher> watcher = attach<GroupWatcher>(group);
};

TEST_F(GroupPresence, GroupFollowsTheOrOfItsMembersWhoseOwnReactorsHearNothing) {
  auto const memberWatcher = attach<MemberWatcher>(a);
  a->modulePresentIs(1);
  EXPECT_EQ(take(watcher->log), (Log{"present", "generation 1"}));
  // The group is already 1, and `b` keeps it there when `a` goes to 0, so neither call is
  // announced.
  b->modulePresentIs(1);
  a->modulePresentIs(0);
  EXPECT_EQ(take(watcher->log), Log{});
  b->modulePresentIs(0);
  EXPECT_EQ(take(watcher->log), (Log{"absent", "generation 2"}));
  EXPECT_EQ(memberWatcher->log, Log{});
}

TEST_F(GroupPresence, RemovalLeavesTheGroupAloneUntilAMemberIsSetAgain) {
  a->modulePresentIs(1);
  group->pymControllerStatusDelAll();
  EXPECT_EQ(group->modulePresent(), U1(1));
  EXPECT_EQ(a->pymGroupControllerStatus(), group.get());
  // Removal did not take the OR anew, but this call does, through the back pointer that `a` kept.
  // The group holds no members now, so it goes to 0 although `a` is 1.
  a->modulePresentIs(1);
  EXPECT_EQ(group->modulePresent(), U1(0));
}

TEST_F(GroupPresence, CountersMoveByFixedAmounts) {
  // Its hooks read the group, which could disturb the access counts.
  watcher = nullptr;
  auto const counters = [&] {
    return std::vector{a->accessCount(), b->accessCount(), group->accessCount(),
                       group->mutationCount(), a->mutationCount()};
  };
  auto const movedBy = [&](U1 present) {
    auto const before = counters();
    a->modulePresentIs(present);
    auto moved = counters();
    for (std::size_t i = 0; i < moved.size(); ++i) moved[i] -= before[i];
    return moved;
  };
  EXPECT_EQ(movedBy(1), (std::vector{5U, 1U, 2U, 1U, 0U}));
  // The group is already 1, so it is not written: its mutations move by 0 instead of 1, and fewer
  // accesses are counted.
  EXPECT_EQ(movedBy(1), (std::vector{3U, 1U, 1U, 0U, 0U}));
}

TEST_F(GroupPresence, BackPointerIsAnnouncedAs262ButNeitherNamedNorCounted) {
  auto const other = pymGroupControllerStatusFactory("other");
  auto const memberWatcher = attach<MemberWatcher>(a);
  auto const mutations = a->mutationCount();
  // This is already its group, so the two calls together give one announcement and one mutation.
  a->pymGroupControllerStatusIs(group.get());
  a->pymGroupControllerStatusIs(other.get());

  EXPECT_EQ(memberWatcher->log, Log{"262"});
  EXPECT_EQ(a->mutationCount(), mutations + 1);
  EXPECT_EQ(a->attributeString(262), a->Kiv::Entity::attributeString(262));
  // The one reference is the test's own; the back pointer holds none.
  EXPECT_EQ(other->references(), 1U);
  group = nullptr;
  EXPECT_EQ(a->pymGroupControllerStatus(), other.get());
}

TEST_F(GroupPresence, MemberOutlivesItsGroupHoweverItGotTheBackPointer) {
  auto const removed = group->pymControllerStatusDel("b");
  auto const constructed = Kiv::make<PymControllerStatus>("c", group.get());
  auto const assigned = Kiv::make<PymControllerStatus>("d", nullptr);
  assigned->pymGroupControllerStatusIs(group.get());
  // Still in the group, removed from it, given it on construction, given it later: the dying group
  // has to clear the pointer in each case.
  auto const members = {a, removed, constructed, assigned};
  for (auto const& member : members) EXPECT_EQ(member->pymGroupControllerStatus(), group.get());

  group = nullptr;
  for (auto const& member : members) {
    EXPECT_EQ(member->pymGroupControllerStatus(), nullptr) << member->name();
    auto const counters = std::pair(member->accessCount(), member->mutationCount());
    member->modulePresentIs(1);
    EXPECT_EQ(std::pair(member->accessCount(), member->mutationCount()), counters)
        << member->name();
    EXPECT_EQ(member->modulePresent(), U1(1));
  }
}

TEST_F(GroupPresence, ReactorMayDropTheMemberAndTheGroupInMidCall) {
  // Drops the references to `a` and the group while modulePresentIs is still running. "generation
  // 1" is logged after this, so the group outlasts its announcements; the cleared pointer in `b`
  // shows that it then dies.
  watcher->once = [&] {
    a->pymGroupControllerStatusIs(nullptr);
    a = nullptr;
    group->pymControllerStatusDel("a");
    group = nullptr;
  };
  a->modulePresentIs(1);
  EXPECT_EQ(watcher->log, (Log{"present", "generation 1"}));
  EXPECT_EQ(b->pymGroupControllerStatus(), nullptr);
}

}  // namespace
}  // namespace Hardware::Morlex
