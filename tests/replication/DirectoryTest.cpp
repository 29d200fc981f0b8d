// Directories and pin maps over real links.
#include <support/Comparison.h>
#include <support/Smbus.h>

#include "MirroredWorld.h"

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;

class Directory : public MirroredWorld {
 protected:
  Directory() {
    port->omekDescIs(Support::descriptorIs(*source.config, "desc"));
    port->linkIs(1, "Ethernet1");
    source.allConfig->qsfpPlusControllerConfigIs(port);
    group->pymControllerStatusIs("member")->id1Is(1);
    source.allStatus->pymGroupControllerStatusIs(group);
  }

  void mountDirectories() {
    cable->b.link->mirror("allConfig", mirror.allConfig);
    cable->b.link->mirror("allStatus", mirror.allStatus);
  }
  void mountCells() {
    cable->b.link->mirror("config", mirror.config);
    cable->b.link->mirror("status", mirror.status);
  }
  auto orphans() const { return std::ranges::count(records(cable->toB), 136, &Record::attribute); }

  Kiv::Ptr<QsfpPlusControllerConfig> port = source.config->qsfpPlusControllerConfigIs("port");
  Kiv::Ptr<PymGroupControllerStatus> group = source.status->pymGroupControllerStatusIs("group");
};

TEST_F(Directory, WaitsForMembersThatTheirCellHasNotAnnouncedYet) {
  plugIn();
  mountDirectories();
  mountCells();
  expectFollowed();
  EXPECT_EQ(mirror.allConfig->qsfpPlusControllerConfig("port"),
            mirror.config->qsfpPlusControllerConfig("port"));
  EXPECT_EQ(orphans(), 0);
}

TEST_F(Directory, AloneGetsOrphansThatGiveWayToTheChildrenOfACellMountedLater) {
  plugIn();
  mountDirectories();
  settle();
  port->generationIdIs(1);
  settle();
  EXPECT_EQ(differences(source.allConfig, mirror.allConfig), "");
  EXPECT_EQ(differences(source.allStatus, mirror.allStatus), "");
  EXPECT_FALSE(mirror.allConfig->qsfpPlusControllerConfig("port")->parent());
  EXPECT_EQ(orphans(), 3);

  mountCells();
  expectFollowed();
  EXPECT_EQ(mirror.allStatus->pymGroupControllerStatus("group"),
            mirror.status->pymGroupControllerStatus("group"));
  port->generationIdIs(2);
  group->pymControllerStatus("member")->id0Is(1);
  expectFollowed();
}

TEST_F(Directory, MemberThatLeavesItsCellUnannouncedArrivesAsAnOrphan) {
  connect();
  stall();
  source.allConfig->sfpPlusControllerConfigIs(source.config->sfpPlusControllerConfigIs("brief"));
  source.config->sfpPlusControllerConfigDel("brief")->generationIdIs(1);
  expectFollowed();
  EXPECT_EQ(orphans(), 1);
}

// A member whose cell is not on the link comes as an orphan, which this end may write only where
// the link has a root that both ends write.
TEST_F(Directory, OrphanOfAReadOnlyPublisherRefusesTheHostsChange) {
  for (Access const access : {Access::readOnly, Access::readWrite}) {
    SCOPED_TRACE(access == Access::readOnly ? "read-only" : "read-write");
    plugIn(access);
    mountDirectories();
    settle();
    auto const orphan = mirror.allConfig->qsfpPlusControllerConfig("port");
    ASSERT_TRUE(orphan);
    if (access == Access::readOnly) {
      EXPECT_THROW(orphan->resetIs(1), Kiv::ReadOnlyException);
    } else {
      orphan->resetIs(1);
    }
    settle();
    EXPECT_EQ(port->reset(), access == Access::readOnly ? U1(0) : U1(1));
  }
}

TEST_F(Directory, WritableMirrorEntersThePublishersEntitiesAndItsOwn) {
  auto const sfp = source.config->sfpPlusControllerConfigIs("sfp");
  auto const cfp = source.config->cfp2ControllerConfigIs("cfp");
  connect(Access::readWrite);

  mirror.allConfig->sfpPlusControllerConfigIs(mirror.config->sfpPlusControllerConfig("sfp"));
  mirror.allConfig->sfpPlusControllerConfigIs(sfpPlusControllerConfigFactory("loose"));
  mirror.allConfig->qsfpPlusControllerConfigDel("port");
  auto const gpo = Kiv::make<Fru::Gpo>("gpo");
  for (char const* pin : {"a", "b"}) {
    mirror.config->cfp2ControllerConfig("cfp")->programmableGpoPinsIs(pin, gpo);
  }
  expectInSync();
  EXPECT_EQ(source.allConfig->sfpPlusControllerConfig("sfp"), sfp);
  EXPECT_EQ(source.allConfig->sfpPlusControllerConfigColl().count(), 2U);
  EXPECT_EQ(cfp->programmableGpoPinsColl().count(), 2U);

  cfp->programmableGpoPinsIs("a", nullptr);
  source.allConfig->sfpPlusControllerConfig("loose")->generationIdIs(1);
  expectInSync();
}

TEST_F(Directory, GroupThatOutlivedThePublishersComesBackWithEveryMember) {
  connect(Access::readWrite);
  auto const survivor = group->pymControllerStatus("member");
  auto const mirrored = mirror.status->pymGroupControllerStatus("group");
  source.status->pymGroupControllerStatusDel("group");
  source.allStatus->pymGroupControllerStatusDel("group");
  group = nullptr;
  settle();

  mirror.allStatus->pymGroupControllerStatusIs(mirrored);
  expectInSync();
  EXPECT_TRUE(source.allStatus->pymGroupControllerStatus("group")->pymControllerStatus("member"));
}

// The publisher lets go of its child before the reference arrives, drops the reference, and gets
// it again with the entity once its release has reached the mirror.
TEST_F(Directory, ReferenceThatCrossesWithTheEndOfItsTargetComesAgain) {
  source.config->sfpPlusControllerConfigIs("sfp");
  connect(Access::readWrite);
  mirror.allConfig->sfpPlusControllerConfigIs(mirror.config->sfpPlusControllerConfigDel("sfp"));
  expectInSync();
  EXPECT_EQ(cable->a.link->error() + cable->b.link->error(), "");
  EXPECT_FALSE(source.config->sfpPlusControllerConfig("sfp"));
  EXPECT_TRUE(source.allConfig->sfpPlusControllerConfig("sfp"));
}

// The mirror asks for the directories alone, and gets the cells' children as orphans. When it
// asks for the cells too, each orphan comes into its cell under the id that it had: the mirror's
// object is the one that the directory and the cell hold, with what the mirror wrote to it, even
// a write that crosses the announcement. The parameter is how many steps of 16 bytes the link
// moves after the request for the cells before the write, which so goes before the publisher has
// the request, before the mirror has the announcement, or after.
class OrphanThatComesIntoItsCell : public Directory, public testing::WithParamInterface<int> {};

TEST_P(OrphanThatComesIntoItsCell, StaysTheMirrorsObjectWithItsWrite) {
  plugIn(Access::readWrite);
  mountDirectories();
  settle();
  auto const orphan = mirror.allConfig->qsfpPlusControllerConfig("port");
  auto const orphanGroup = mirror.allStatus->pymGroupControllerStatus("group");
  ASSERT_TRUE(orphan && orphanGroup);
  auto const member = orphanGroup->pymControllerStatus("member");
  ASSERT_FALSE(orphan->parent());

  cable->toB.clear();
  mountCells();
  for (int i = 0; i < GetParam(); ++i) cable->step(16, 16);
  orphan->resetIs(1);
  member->id0Is(1);
  settle();

  EXPECT_EQ(mirror.allConfig->qsfpPlusControllerConfig("port"), orphan);
  EXPECT_EQ(mirror.config->qsfpPlusControllerConfig("port"), orphan);
  EXPECT_EQ(mirror.status->pymGroupControllerStatus("group"), orphanGroup);
  EXPECT_EQ(orphanGroup->pymControllerStatus("member"), member);
  EXPECT_EQ(port->reset(), U1(1)) << "the write is lost";
  EXPECT_EQ(group->pymControllerStatus("member")->id0(), U1(1)) << "the member's write is lost";
  EXPECT_EQ(source.differences(mirror), "");
  EXPECT_EQ(orphans(), 0) << "an orphan was announced again";

  port->generationIdIs(2);
  expectInSync();
}

INSTANTIATE_TEST_SUITE_P(Directory, OrphanThatComesIntoItsCell, testing::Values(0, 6, 40));

// The mirror's cell holds a child of its own under the key of an orphan of the publisher's when
// the mirror asks for it. The transfer brings the orphan into the cell in the child's place: the
// link holds the orphan, and the child, which the publisher never had, is stale as anything that
// a mirror held before its mount.
TEST_F(Directory, OrphanThatItsCellBringsTakesThePlaceOfAChildOfTheMirrorsOwn) {
  plugIn(Access::readWrite);
  mountDirectories();
  settle();
  auto const orphan = mirror.allConfig->qsfpPlusControllerConfig("port");
  ASSERT_TRUE(orphan);
  auto const own = mirror.config->qsfpPlusControllerConfigIs("port");
  own->generationIdIs(9);
  ASSERT_NE(own, orphan);

  mountCells();
  settle();
  EXPECT_EQ(source.differences(mirror), "");
  EXPECT_EQ(mirror.config->qsfpPlusControllerConfig("port"), orphan);
  EXPECT_EQ(mirror.allConfig->qsfpPlusControllerConfig("port"), orphan);
  EXPECT_FALSE(own->parent());

  orphan->resetIs(1);
  expectInSync();
  EXPECT_EQ(port->reset(), U1(1));
}

}  // namespace
}  // namespace TestSupport
