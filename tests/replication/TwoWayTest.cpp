// Links on which both ends have something to write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Cable.h>
#include <support/Comparison.h>
#include <support/Records.h>

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;

TEST(TwoWay, OrphanCannotReachAReadOnlyGroupThroughItsBackPointer) {
  auto const group = pymGroupControllerStatusFactory("group");
  group->modulePresentIs(1);
  Plug end({});
  end.link->publish("group", group);
  end.link->mirror("dir", allStatusDirFactory("dir"));

  constexpr std::uint64_t groupId = 3;
  end.give(hello() + mountRequest("group") +
           mount("dir", "Hardware::Morlex::AllStatusDir", peerId(0)) +
           orphan("Hardware::Morlex::PymControllerStatus", "member", peerId(1), u64(groupId)) +
           record(peerId(1), 258, u8(0)));
  end.drain();

  EXPECT_THAT(end.link->error(), testing::HasSubstr("write-update from readonly proxy: group"));
  EXPECT_EQ(group->modulePresent(), U1(1));
}

TEST(TwoWay, ChangesThatCrossACopySurviveOnBothSides) {
  auto const source = Kiv::make<QsfpPlusControllerConfig>("port");
  auto const mirror = Kiv::make<QsfpPlusControllerConfig>("port");
  Cable cable;
  cable.a.link->publish("port", source, Link::Access::readWrite);
  cable.b.link->mirror("port", mirror);
  source->linkIs(1, "one");
  source->linkIs(2, "two");
  cable.settle();

  cable.a.link->resync();
  cable.a.pump();
  mirror->resetIs(1);
  mirror->linkIs(1, "changed");
  mirror->linkDel(2);
  mirror->linkIs(3, "added");
  cable.settle();

  EXPECT_EQ(differences(source, mirror), "");
  EXPECT_EQ(source->reset(), U1(1));
  EXPECT_EQ(source->link(1) + "," + source->link(2) + "," + source->link(3), "changed,,added");
}

TEST(TwoWay, CrossingThatCannotBeSortedOutClosesTheLink) {
  auto const mirror = Kiv::make<QsfpPlusControllerConfig>("port");
  Cable cable;
  cable.a.link->publish("port", Kiv::make<QsfpPlusControllerConfig>("port"),
                        Link::Access::readWrite);
  cable.b.link->mirror("port", mirror);
  cable.settle();

  cable.a.link->resync();
  cable.a.pump();
  for (unsigned key = 0; key < 2000; ++key) mirror->linkIs(key, "text");
  cable.settle();

  EXPECT_THAT(cable.b.link->error(), testing::HasSubstr("crossed with too many changes"));
}

}  // namespace
}  // namespace TestSupport
