// A world and its mirror on the two ends of a cable.
#pragma once

#include <gmock/gmock.h>
#include <support/Cable.h>
#include <support/Records.h>
#include <support/World.h>

#include <algorithm>
#include <optional>

namespace TestSupport {

class MirroredWorld : public testing::Test {
 protected:
  using Access = Kiv::NboAttrLog::Access;

  /// Replaces any earlier cable with one on which nothing is mounted yet.
  void plugIn(Access access = Access::readOnly) {
    cable.emplace();
    source.publishOn(*cable->a.link, access);
    cable->a.link->publish("ballast", ballast_);
    cable->b.link->mirror("ballast", Hardware::Morlex::sfpPlusControllerConfigFactory("ballast"));
  }

  /// The same, with every root mounted and in sync.
  void connect(Access access = Access::readOnly) {
    plugIn(access);
    mirror.mirrorOn(*cable->b.link);
    settle();
  }

  /// Fills the source's output, so that its changes only leave marks until the cable moves again.
  void stall() {
    std::size_t const records = Cable::smallest.outputBytes / 32;
    for (std::size_t i = 0; i < records; ++i) ballast_->generationIdInc(1);
  }

  void settle() {
    cable->settle();
    EXPECT_EQ(cable->a.link->error(), "");
    EXPECT_EQ(cable->b.link->error(), "");
  }

  /// Settles, and expects equal worlds.
  void expectInSync() {
    settle();
    EXPECT_EQ(source.differences(mirror), "");
  }

  /// The same, and that the mirror has sent nothing but its greeting and its mount requests.
  void expectFollowed() {
    expectInSync();
    EXPECT_TRUE(std::ranges::all_of(records(cable->toA), [](Record const& each) {
      return each.id == 1 && (each.attribute == 128 || each.attribute == 129);
    })) << "the mirror wrote back";
  }

  World source;
  World mirror;
  std::optional<Cable> cable;

 private:
  Kiv::Ptr<Hardware::Morlex::SfpPlusControllerConfig> ballast_ =
      Hardware::Morlex::sfpPlusControllerConfigFactory("ballast");
};

}  // namespace TestSupport
