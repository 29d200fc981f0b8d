// Texts that are longer than a record, over real links.
#include <support/Reactors.h>

#include "MirroredWorld.h"

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;

/// Several times the size of an output, and no two pieces alike.
Kiv::String8 longText(char seed) {
  std::string text(400'000, seed);
  for (std::size_t i = 0; i < text.size(); i += 101) text[i] = static_cast<char>(i / 101);
  return text;
}

/// Logs the length of each text that `link` comes to hold, or "gone".
struct LinkWatcher : MboControllerConfig::NotifieeConst {
  using NotifieeConst::onLink;
  void onLink(unsigned key) override {
    auto const* const entry = notifier()->linkColl()[key];
    log.push_back(entry ? std::to_string(entry->value().length()) : "gone");
  }
  Support::Log log;
};

class Text : public MirroredWorld {
 protected:
  /// Leaves a long text under key 1 of `link` partly received.
  void beginLongText() {
    mbo->linkIs(1, "old");
    connect();
    watcher = Support::attach<LinkWatcher>(mirror.config->mboControllerConfig("mbo"));
    mbo->linkIs(1, longText('a'));
    while (cable->toB.size() < 100'000) ASSERT_TRUE(cable->step());
  }

  Kiv::Ptr<MboControllerConfig> mbo = source.config->mboControllerConfigIs("mbo");
  Kiv::Ptr<LinkWatcher> watcher;
};

TEST_F(Text, FirstSyncSendsTheCollectionThatFollowsALongText) {
  mbo->linkIs(1, longText('a'));
  mbo->xcvrNameIs(1, longText('b'));
  mbo->xcvrNameIs(2, "");
  auto const cfp = source.config->cfp2ControllerConfigIs("cfp");
  cfp->linkIs(1, longText('c'));
  cfp->programmableGpoPinsIs("pin", Kiv::make<Fru::Gpo>("gpo"));
  connect();
  expectFollowed();
}

TEST_F(Text, DeletedInMidFlightArrivesAsADeletionAlone) {
  beginLongText();
  mbo->linkDel(1);
  expectFollowed();
  EXPECT_EQ(watcher->log, Support::Log{"gone"});

  mbo->linkIs(1, "again");
  expectFollowed();
}

TEST_F(Text, ReplacedInMidFlightIsNeverSeen) {
  beginLongText();
  mbo->linkIs(1, longText('b') + "!");
  expectFollowed();
  EXPECT_EQ(watcher->log, Support::Log{"400001"});
}

TEST_F(Text, SurvivesAResyncInMidFlight) {
  beginLongText();
  cable->a.link->resync();
  expectFollowed();
  EXPECT_EQ(watcher->log, Support::Log{"400000"});
}

TEST_F(Text, CutOffByABrokenConnectionLeavesTheOldValueUntilTheNextOne) {
  beginLongText();
  cable.reset();
  EXPECT_EQ(mirror.config->mboControllerConfig("mbo")->link(1), "old");
  connect();
  expectFollowed();
  EXPECT_EQ(watcher->log, Support::Log{"400000"});
}

TEST_F(Text, TravelsBothWaysAtOnceWithinOneEntity) {
  connect(Access::readWrite);
  mbo->linkIs(1, longText('a'));
  mirror.config->mboControllerConfig("mbo")->linkIs(2, longText('b'));
  mirror.config->mboControllerConfig("mbo")->xcvrNameIs(1, longText('c'));
  expectInSync();
  EXPECT_EQ(mbo->linkColl().count(), 2U);
  EXPECT_TRUE(mbo->xcvrName(1) == longText('c'));
}

}  // namespace
}  // namespace TestSupport
