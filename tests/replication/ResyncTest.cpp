// Sending everything again, onto a mirror that is stale or already right.
#include <support/Reactors.h>
#include <support/Smbus.h>

#include "MirroredWorld.h"

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Support::Log;
using testing::UnorderedElementsAre;

/// For a cell or a directory.
template <class Holder>
struct MembershipWatcher : Holder::NotifieeConst {
  explicit MembershipWatcher(Log& into) : log(into) {}
  using Holder::NotifieeConst::onMboControllerConfig;
  void onMboControllerConfig(Kiv::Name key) override {
    log.push_back(this->notifier()->name().str() + " " + key.str());
  }
  Log& log;
};

struct ValueWatcher : MboControllerConfig::NotifieeConst {
  explicit ValueWatcher(Log& into) : log(into) {}
  using NotifieeConst::onLink;
  void onLink(unsigned key) override { log.push_back("link " + std::to_string(key)); }
  void onOmekDesc() override { log.push_back("omekDesc"); }
  void onGenerationId() override { log.push_back("generationId"); }
  Log& log;
};

class Resync : public MirroredWorld {
 protected:
  Resync() {
    for (char const* name : {"kept", "dropped"}) {
      source.allConfig->mboControllerConfigIs(source.config->mboControllerConfigIs(name));
    }
    kept = source.config->mboControllerConfig("kept");
    for (unsigned key : {1, 2, 3}) kept->linkIs(key, "old");
    kept->generationIdIs(1);
    kept->omekDescIs(Support::descriptorIs(*source.config, "desc"));
    connect();
    mirrored = mirror.config->mboControllerConfig("kept");
    watchers = {Support::attach<MembershipWatcher<CellConfig>>(mirror.config, log),
                Support::attach<MembershipWatcher<AllConfigDir>>(mirror.allConfig, log),
                Support::attach<ValueWatcher>(mirrored, log)};
  }

  Kiv::Ptr<MboControllerConfig> kept;
  Kiv::Ptr<MboControllerConfig> mirrored;
  Log log;
  std::vector<Kiv::Ptr<Kiv::PtrInterface>> watchers;
};

TEST_F(Resync, OntoAStaleMirrorTellsReactorsOnlyOfRealDifferences) {
  cable.reset();
  source.config->mboControllerConfigDel("dropped");
  source.allConfig->mboControllerConfigDel("dropped");
  source.config->mboControllerConfigIs("added");
  kept->linkIs(2, "new");
  kept->linkDel(3);

  connect();
  expectFollowed();
  EXPECT_EQ(mirror.config->mboControllerConfig("kept"), mirrored);
  EXPECT_THAT(
      log, UnorderedElementsAre("cell dropped", "all dropped", "cell added", "link 2", "link 3"));
}

TEST_F(Resync, OntoAMirrorThatIsRightTellsNobodyWhereverItIsRestarted) {
  // Enough for the pass to pause several times.
  for (int i = 0; i < 20; ++i) {
    source.config->mboControllerConfigIs(std::string(20'000, 'n') + std::to_string(i));
  }
  settle();
  log.clear();

  for (int steps : {0, 1, 10, 30}) {
    cable->a.link->resync();
    while (steps-- > 0) ASSERT_TRUE(cable->step());
  }
  expectFollowed();
  EXPECT_EQ(log.size(), 0U);
}

// A new link names each orphan by its id on the link that fell, so the mirror keeps its device, and
// with it the descriptor that names it, which a new device would have had to replace.
TEST_F(Resync, NewLinkKeepsOrphansAndWithThemTheDescriptorsThatNameThem) {
  kept->omekDescIs(
      Support::descriptorIs(*source.config, "wired", Kiv::make<Hardware::SmbusDevice>("device")));
  settle();
  auto const plain = mirror.config->omekDesc("desc");
  auto const wired = mirror.config->omekDesc("wired");
  log.clear();

  cable->a.link->resync();
  expectFollowed();
  EXPECT_EQ(mirror.config->omekDesc("wired"), wired);

  connect();
  expectFollowed();
  EXPECT_EQ(mirror.config->omekDesc("desc"), plain);
  EXPECT_EQ(mirror.config->omekDesc("wired"), wired);
  EXPECT_EQ(log, Log{});
}

TEST_F(Resync, ConnectionThatBreaksAfterAnyRecordLeavesNoMarkThatMatters) {
  for (std::size_t limit = 0; !HasFailure(); limit += 28) {
    SCOPED_TRACE(limit);
    plugIn();
    mirror.mirrorOn(*cable->b.link);
    while (cable->toB.size() < limit && cable->step(28)) {
    }
    if (cable->toB.size() < limit) break;

    connect();
    expectFollowed();
    EXPECT_EQ(log, Log{});
  }
}

TEST_F(Resync, SparesTheChildrenThatAWritableMirrorHasJustCreated) {
  connect(Access::readWrite);
  // One is announced at once. Its changes fill the output, so the other can only be marked.
  auto const filler = mirror.status->sfpPlusControllerStatusIs("filler");
  for (int i = 0; i < 10'000; ++i) filler->generationIdIs(filler->generationId() + 1);
  mirror.config->mboControllerConfigIs("new");

  cable->a.link->resync();
  while (cable->step(Plug::everything, 0)) {
  }
  expectInSync();
  EXPECT_TRUE(source.config->mboControllerConfig("new"));
  EXPECT_TRUE(source.status->sfpPlusControllerStatus("filler"));
}

}  // namespace
}  // namespace TestSupport
