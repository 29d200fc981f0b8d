// Scalars and references between two links.
#include <gmock/gmock.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/object/Dir.h>
#include <morlex/model/AllAttr.h>
#include <poll.h>
#include <support/Cable.h>
#include <support/Comparison.h>
#include <support/Raises.h>
#include <support/Reactors.h>
#include <support/Records.h>
#include <support/Smbus.h>
#include <sys/wait.h>

#include <functional>

namespace TestSupport {
namespace {

using namespace Hardware;
using namespace Hardware::Morlex;
using Kiv::Ptr;
using Port = SfpPlusControllerConfig;
using testing::ElementsAre;
using testing::HasSubstr;

template <class T>
struct Mirrored {
  explicit Mirrored(Link::Access access = Link::Access::readOnly) {
    cable.a.link->publish("root", source, access);
    cable.b.link->mirror("root", mirror);
  }

  /// Comes to rest, and returns the attribute ids of what went to the mirror and of what came back.
  std::pair<std::vector<int>, std::vector<int>> settle() {
    cable.settle();
    EXPECT_EQ(cable.a.link->error() + cable.b.link->error(), "");
    return {attributesIn(cable.toB), attributesIn(cable.toA)};
  }

  static std::vector<int> attributesIn(std::string& bytes) {
    std::vector<int> ids;
    for (Record const& each : records(std::exchange(bytes, {}))) {
      if (each.id != 1) ids.push_back(each.attribute);
    }
    return ids;
  }

  static Ptr<T> create() {
    if constexpr (std::is_same_v<T, PymControllerStatus>) {
      return Kiv::make<T>("root", nullptr);
    } else {
      return Kiv::make<T>("root");
    }
  }

  Ptr<T> source = create();
  Ptr<T> mirror = create();
  Cable cable;
};

using Ids = std::vector<int>;
auto traffic(Ids toMirror, Ids toSource = {}) {
  return std::pair(std::move(toMirror), std::move(toSource));
}

template <class Value>
Value otherThan(Value const& value, unsigned salt) {
  if constexpr (std::is_same_v<Value, Ptr<SmbusOmek::OmekDesc>>) {
    return Support::makeDescriptor(value ? "second" : "first", Kiv::make<SmbusDevice>("device"));
  } else if constexpr (std::is_same_v<Value, Ptr<OmekDesc>>) {
    return Kiv::make<OmekDesc>(value ? "second" : "first");
  } else if constexpr (std::is_same_v<Value, unsigned>) {
    return value + 0x80706000 + salt;
  } else {
    return static_cast<Value>(value == Value() ? 1U : 0U);
  }
}

/// Adds the number of attributes that it has checked to `count`.
template <class T>
void checkEverySingleAttribute(int& count) {
  T::Attr::Published::forEach([&]<class A>(A) {
    if constexpr (Model::SingleAttribute<A>) {
      SCOPED_TRACE(std::string(T::Attr::shortName) + "::" + A::name);
      Mirrored<T> pair;
      T& source = *pair.source;
      auto const change = [&] { (source.*A::set)(otherThan((source.*A::get)(), A::id)); };
      change();
      EXPECT_EQ(pair.settle().second, Ids());
      EXPECT_EQ(differences(pair.source, pair.mirror), "");
      ++count;

      if constexpr (std::is_same_v<A, PymControllerStatus::Attr::ModulePresent>) {
        // Its mutator tells no reactor, so it travels only with the whole entity.
        EXPECT_EQ((*pair.mirror.*A::get)(), U1(1));
      } else {
        change();
        auto const [toMirror, toSource] = pair.settle();
        EXPECT_EQ(toMirror.at(0), A::id);
        EXPECT_TRUE(toMirror.size() == 1 || A::kind == Model::Kind::reference);
        EXPECT_EQ(toSource, Ids());
        EXPECT_EQ(differences(pair.source, pair.mirror), "");
      }
    }
  });
}

TEST(Scalar, EveryAttributeIsMirroredWholeThenChangeByChangeWithoutEcho) {
  int checked = 0;
  Model::Entities::forEach(
      [&]<class T>(std::type_identity<T>) { checkEverySingleAttribute<T>(checked); });
  EXPECT_GT(checked, 0);
}

TEST(Scalar, StaleMirrorIsResetToTheSourcesDefaults) {
  Mirrored<Port> pair;
  pair.mirror->generationIdIs(5);
  pair.mirror->omekDescIs(Support::makeDescriptor("stale"));
  // Every attribute, between the sync modes around the whole transfer.
  Ids expected{Kiv::NboAttrLog::syncModeAttrId};
  Port::Attr::Published::forEach([&]<class A>(A) { expected.push_back(A::id); });
  expected.push_back(Kiv::NboAttrLog::syncModeAttrId);
  EXPECT_EQ(pair.settle(), traffic(expected));
  EXPECT_EQ(differences(pair.source, pair.mirror), "");
}

TEST(Scalar, ReferencedDescriptorsParametersFollow) {
  Mirrored<Port> pair;
  auto const descriptor = Support::makeDescriptor("d");
  pair.source->omekDescIs(descriptor);
  pair.settle();
  Ids expected;
  Support::forEachParameter([&](auto const& parameter, auto const& sample) {
    ((*descriptor).*parameter.set)(sample(2));
    expected.push_back(parameter.id);
  });
  EXPECT_EQ(pair.settle(), traffic(expected));
  EXPECT_EQ(differences(pair.source, pair.mirror), "");
}

TEST(Scalar, StalledPeerCostsBoundedOutputAndWakesToTheLatestValues) {
  Mirrored<Port> pair;
  pair.settle();
  for (unsigned i = 1; i <= 50'001; ++i) {
    pair.source->generationIdIs(i);
    pair.source->as1Is(i % 2);
    if (i % 500 == 0) pair.cable.a.pump();
  }
  pair.source->omekDescIs(Support::makeDescriptor("late"));
  EXPECT_TRUE(pair.cable.a.link->wantsWrite());
  EXPECT_FALSE(pair.cable.a.pump());

  pair.cable.settle();
  EXPECT_LT(pair.cable.toB.size(), Cable::smallest.outputBytes);
  EXPECT_EQ(differences(pair.source, pair.mirror), "");
}

TEST(Scalar, OneEntityServesTwoLinksAndAMirrorIsPublishedOnward) {
  Mirrored<Port> pair;
  auto const second = Mirrored<Port>::create();
  auto const third = Mirrored<Port>::create();
  Cable beside, onward;
  beside.a.link->publish("root", pair.source);
  beside.b.link->mirror("root", second);
  onward.a.link->publish("root", pair.mirror);
  onward.b.link->mirror("root", third);

  for (unsigned round = 1; round <= 3; ++round) {
    pair.source->generationIdIs(round);
    pair.source->omekDescIs(Support::makeDescriptor(std::to_string(round)));
    pair.source->omekDesc()->busIdIs(SmbusId(10 + round));
    EXPECT_EQ(pair.settle().second, Ids());
    beside.settle();
    onward.settle();
    EXPECT_EQ(differences(pair.source, second), "");
    EXPECT_EQ(differences(pair.source, third), "");
  }
}

TEST(Scalar, ReadWriteCarriesChangesBothWays) {
  Mirrored<Port> pair(Link::Access::readWrite);
  pair.settle();
  pair.source->as0Is(1);
  pair.mirror->generationIdIs(7);
  EXPECT_EQ(pair.settle(), traffic({260}, {263}));

  pair.source->omekDescIs(Support::makeDescriptor("ours"));
  auto const theirs = Support::makeDescriptor("theirs", Kiv::make<SmbusDevice>("device"));
  pair.settle();
  pair.mirror->omekDescIs(theirs);
  pair.settle();
  EXPECT_EQ(pair.source->omekDesc()->name(), "theirs");
  EXPECT_EQ(pair.source->generationId(), 7U);
  EXPECT_EQ(differences(pair.source, pair.mirror), "");
}

// The mirror's adapter refuses the host's change, and the refusal leaves the mutator: the value
// stays in the mirror, and the reactors after the adapter are not told of it. The publisher's next
// change of the value sets it right.
TEST(Scalar, ChangingAReadOnlyMirrorRaisesSendsNothingAndKeepsTheLink) {
  struct Hearing : Port::Notifiee {
    void onAs0() override { ++heard; }
    int heard = 0;
  };
  Mirrored<Port> pair;
  pair.settle();
  auto const host = Support::attach<Hearing>(pair.mirror);
  EXPECT_THAT([&] { pair.mirror->as0Is(1); },
              Support::raises<Kiv::ReadOnlyException>("root is read-only here: cannot write as0"));
  EXPECT_EQ(pair.mirror->as0(), U1(1));
  EXPECT_EQ(host->heard, 0);
  auto const [toMirror, back] = pair.settle();
  EXPECT_THAT(back, ElementsAre());
  EXPECT_EQ(pair.source->as0(), U1(0));

  pair.source->as0Is(1);
  pair.source->as0Is(0);
  pair.settle();
  EXPECT_EQ(pair.mirror->as0(), U1(0));
  EXPECT_EQ(host->heard, 1);
}

template <class T>
struct OnGeneration : T::Notifiee {
  explicit OnGeneration(std::function<void()> action) : action_(std::move(action)) {}
  void onGenerationId() override { action_(); }
  std::function<void()> action_;
};

TEST(Scalar, ReactorsAnswerIsWrittenBackAndNothingElse) {
  Mirrored<Port> pair(Link::Access::readWrite);
  pair.settle();
  auto const driver = Support::attach<OnGeneration<Port>>(pair.mirror, [&] {
    pair.mirror->as1Is(1);
    if (pair.mirror->generationId() > 10) pair.mirror->generationIdIs(10);
  });
  pair.source->generationIdIs(1);
  EXPECT_EQ(pair.settle(), traffic({263}, {261}));
  EXPECT_EQ(pair.source->as1(), U1(1));

  pair.source->generationIdIs(99);
  EXPECT_EQ(pair.settle(), traffic({263}, {263}));
  EXPECT_EQ(pair.source->generationId(), 10U);
}

TEST(Scalar, RecomputedGroupIsNotEchoedButAReactorsAnswerToItIs) {
  Mirrored<PymGroupControllerStatus> pair(Link::Access::readWrite);
  auto const member = pair.source->pymControllerStatusIs("m");
  pair.settle();
  // The member's record is still being applied when the group's reactor changes that member.
  auto const driver = Support::attach<OnGeneration<PymGroupControllerStatus>>(
      pair.mirror, [&] { pair.mirror->pymControllerStatus("m")->id0Is(1); });
  // The source's group recomputes too, and its presence and generation follow the member's.
  member->modulePresentIs(1);
  EXPECT_EQ(pair.settle(), traffic({258, 259, 261}, {261}));
  EXPECT_EQ(pair.mirror->modulePresent(), U1(1));
  EXPECT_EQ(member->id0(), U1(1));
}

// A presence that the member held already recomputes the group without the member's own hook ever
// taking the record's turn. A change that the group's reactor then makes of the member is the
// host's, and is judged as one: on a mirror that may only be read, it is refused, not swallowed.
TEST(Scalar, ReactorsAnswerToARecomputationIsTheHostsOwn) {
  Mirrored<PymGroupControllerStatus> pair;
  auto const member = pair.source->pymControllerStatusIs("m");
  member->modulePresentIs(1);
  pair.source->modulePresentIs(0);
  pair.settle();
  bool refused = false;
  auto const driver = Support::attach<OnGeneration<PymGroupControllerStatus>>(pair.mirror, [&] {
    try {
      pair.mirror->pymControllerStatus("m")->id0Is(1);
    } catch (Kiv::ReadOnlyException const&) {
      refused = true;
    }
  });
  std::uint64_t const memberId =
      findAdapter(*member, [](auto const&) { return true; })->entityId().value();
  pair.cable.b.give(record(memberId, 258, u8(1)));
  EXPECT_EQ(pair.settle(), traffic({}, {}));
  EXPECT_EQ(pair.mirror->modulePresent(), U1(1));
  EXPECT_TRUE(refused);
}

// A member's presence that arrives recomputes the group, as setting it does, even where the member
// holds it already: a group set apart from its members is set back to what they say, and its
// generation counts that. Nothing of it goes back.
TEST(Scalar, ReceivedPresenceRecomputesTheGroupThoughTheMemberHoldsIt) {
  Mirrored<PymGroupControllerStatus> pair;
  auto const member = pair.source->pymControllerStatusIs("m");
  member->modulePresentIs(1);
  pair.source->modulePresentIs(0);
  pair.settle();
  ASSERT_EQ(pair.mirror->modulePresent(), U1(0));
  unsigned const generation = pair.mirror->generationId();
  std::uint64_t const memberId =
      findAdapter(*member, [](auto const&) { return true; })->entityId().value();

  for (unsigned const times : {1U, 2U}) {
    SCOPED_TRACE(times);
    pair.cable.b.give(record(memberId, 258, u8(1)));
    EXPECT_EQ(pair.settle(), traffic({}, {}));
    EXPECT_EQ(pair.mirror->modulePresent(), U1(1));
    EXPECT_EQ(pair.mirror->generationId(), generation + 1) << "only a change of the group counts";
  }
}

TEST(Scalar, ChangeThatCannotBeSentClosesTheLinkAndSparesTheMutator) {
  Mirrored<Port> pair;
  pair.settle();
  pair.source->omekDescIs(Support::makeDescriptor(std::string(70'000, 'n')));
  EXPECT_THAT(pair.cable.a.link->error(), HasSubstr("could not send omekDesc of root"));
  pair.cable.settle();
  EXPECT_FALSE(pair.cable.b.link->isOpen());
  EXPECT_FALSE(pair.mirror->omekDesc());
}

/// A host's loop. False if the link closes, or nothing happens for long, before `done`.
bool serveUntil(Link& link, std::function<bool()> const& done) {
  for (;;) {
    while (link.pump()) {
    }
    if (done()) return true;
    pollfd wanted{link.fd(), static_cast<short>(POLLIN | (link.wantsWrite() ? POLLOUT : 0)), 0};
    if (!link.isOpen() || ::poll(&wanted, 1, 30'000) <= 0) return false;
  }
}

/// Reports in its status what it finds in the host's configuration, until the host goes.
int runDriver(int socket) {
  auto const config = sfpPlusControllerConfigFactory("port");
  auto const status = Kiv::make<SfpPlusControllerStatus>("port");
  auto const driver = Support::attach<OnGeneration<Port>>(config, [&] {
    status->txDisableIs(config->txDisable());
    status->rxLosStatusChangedIs(config->omekDesc() ? config->omekDesc()->busId().value() : 0);
    status->generationIdIs(config->generationId());
  });
  Link link(socket);
  link.mirror("config", config);
  link.publish("status", status);
  serveUntil(link, [] { return false; });
  return link.error() == "the peer closed the connection" ? 0 : 1;
}

TEST(Scalar, TwoProcessesMirrorToEachOther) {
  std::array<int, 2> fds{};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()), 0);
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  ::close(fds[child == 0 ? 0 : 1]);
  if (child == 0) ::_exit(runDriver(fds[1]));

  auto const config = sfpPlusControllerConfigFactory("port");
  auto const status = Kiv::make<SfpPlusControllerStatus>("port");
  {
    Link link(fds[0]);
    auto const caughtUp = [&] { return status->generationId() == config->generationId(); };
    config->txDisableIs(1);
    config->generationIdIs(1);
    link.publish("config", config);
    link.mirror("status", status);
    EXPECT_TRUE(serveUntil(link, caughtUp)) << link.error();
    EXPECT_EQ(status->txDisable(), U1(1));

    config->txDisableIs(0);
    config->omekDescIs(Support::makeDescriptor("d"));
    for (unsigned i = 2; i <= 20'000; ++i) config->generationIdIs(i);
    EXPECT_TRUE(serveUntil(link, caughtUp)) << link.error();
    EXPECT_EQ(status->txDisable(), U1(0));
    EXPECT_EQ(status->rxLosStatusChanged(), config->omekDesc()->busId().value());
  }
  int result = -1;
  ASSERT_EQ(::waitpid(child, &result, 0), child);
  EXPECT_EQ(result, 0);
}

TEST(Scalar, LinkRefusesBadRootsAndOptions) {
  Mirrored<Port> pair;
  Link& link = *pair.cable.a.link;
  EXPECT_THROW(link.publish("null", nullptr), Kiv::RangeException);
  EXPECT_THROW(link.mirror("plain", Kiv::make<Kiv::Dir>("dir")), Kiv::RangeException);
  EXPECT_THROW(link.publish("root", pair.mirror), Kiv::NameInUseException);
  EXPECT_THROW(Plug({.outputBytes = Cable::smallest.outputBytes - 1}), Kiv::RangeException);
  pair.settle();
}

}  // namespace
}  // namespace TestSupport
