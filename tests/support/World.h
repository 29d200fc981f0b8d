// Both cells and both directories, and a seeded source of every kind of change to them.
#pragma once

#include <kiv/log/Link.h>
#include <morlex/Morlex.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace TestSupport {

struct World {
  static constexpr std::array rootNames{"config", "status", "allConfig", "allStatus"};

  /// In the order of `rootNames`.
  std::array<Kiv::Ptr<Kiv::Entity>, 4> roots() const {
    return {config, status, allConfig, allStatus};
  }

  void publishOn(Kiv::NboAttrLog::Link& link,
                 Kiv::NboAttrLog::Access access = Kiv::NboAttrLog::Access::readOnly) const;
  void mirrorOn(Kiv::NboAttrLog::Link& link) const;
  /// Empty if `mirror` equals this world; see `Comparison`.
  std::string differences(World const& mirror) const;

  Kiv::Ptr<Hardware::Morlex::CellConfig> config = Hardware::Morlex::cellConfigFactory("cell");
  Kiv::Ptr<Hardware::Morlex::CellStatus> status = Hardware::Morlex::cellStatusFactory("cell");
  Kiv::Ptr<Hardware::Morlex::AllConfigDir> allConfig = Hardware::Morlex::allConfigDirFactory("all");
  Kiv::Ptr<Hardware::Morlex::AllStatusDir> allStatus = Hardware::Morlex::allStatusDirFactory("all");
};

class History;

/// Makes random changes to a world, to what it refers to, and to some entities that have left it.
class Churn {
 public:
  /// No text gets longer than `longestText`.
  Churn(World const& world, unsigned seed, unsigned longestText = 150'000);
  Churn(Churn&&) noexcept;
  Churn& operator=(Churn&&) noexcept;
  ~Churn();

  /// From now on writes as end `end` of `history`, which sees each batch of changes, and which
  /// must outlive the churn. Such a churn also goes straight to what it made, however deep, or into
  /// any member of a collection. Every end draws from the same few keys, so their writes often
  /// meet. With `eachChangeApart` the history sees each change of a batch as a write of its own,
  /// and with `eachWriteApart` each write within a change too, which one change may make twice.
  void writeFor(History& history, unsigned end, bool eachChangeApart = false,
                bool eachWriteApart = false);
  /// How many times it has written each attribute, named as in "CellConfig::omekDesc".
  std::map<std::string, unsigned> const& writes() const;
  /// Every attribute that a churn may write, of every type that the roots reach, named as in
  /// `writes`. A descriptor's device is given at its birth, and never written.
  static std::set<std::string> writable();

  void change(int times = 1);
  /// A number from 0 up to, but without, `limit`.
  unsigned below(unsigned limit);

 private:
  class Changer;

  std::unique_ptr<Changer> changer_;
};

}  // namespace TestSupport
