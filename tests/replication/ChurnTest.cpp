// Members of maps of texts and of references that come and go under ever-new keys while the peer
// lags, in each such map that the roots reach. Children are in ChildrenTest.cpp.
#include <kiv/containers/PtrTrack.h>
#include <kiv/introspection/KivType.h>
#include <kiv/log/EntityAdapter.h>
#include <morlex/model/AllAttr.h>
#include <support/Generic.h>
#include <support/Marks.h>

#include "MirroredWorld.h"

namespace TestSupport {
namespace {

using namespace Hardware::Morlex;
using Model::Kind;

/// Calls `visit` with each map of texts or references of `source` and of whatever its children
/// reach, and with the same entity of `mirror`. A child that takes no more than its name is made
/// on the way, as "owner", where the source does not have it yet.
template <class T, class Visit>
void forEachValueMap(T& source, T* mirror, Visit const& visit) {
  T::Attr::Published::forEach([&]<class A>(A) {
    if constexpr (Model::AttributeOfKind<A, Kind::textMap, Kind::pinMap, Kind::directory>) {
      visit(source, mirror, A{});
    } else if constexpr (A::kind == Kind::owned) {
      Kiv::Name const name("owner");
      if constexpr (requires { (source.*A::set)(name); }) {
        auto* const child = (mirror ? (mirror->*A::get)(name) : nullptr).get();
        forEachValueMap(*(source.*A::set)(name), child, visit);
      }
    }
  });
}

/// Calls `visit` with each root of `source`, as its own type, and the same of `mirror`.
template <class Visit>
void forEachRoot(World const& source, World const& mirror, Visit const& visit) {
  visit(*source.config, mirror.config.get());
  visit(*source.status, mirror.status.get());
  visit(*source.allConfig, mirror.allConfig.get());
  visit(*source.allStatus, mirror.allStatus.get());
}

/// Puts a member under the `number`th key of map `A` of `owner`, or removes it. Each key's member
/// is an entity of its own where the key is its name; otherwise all refer to `target`.
template <class A>
class Keys {
 public:
  using Key = typename A::Key;
  /// How the flow-out keeps the keys: names as texts.
  using Kept = std::conditional_t<std::is_same_v<Key, unsigned>, unsigned, Kiv::String8>;

  static Key key(unsigned number) {
    if constexpr (std::is_same_v<Key, unsigned>) {
      return number;
    } else {
      return Key("key" + std::to_string(number));
    }
  }

  void put(typename A::Owner& owner, unsigned number) const {
    if constexpr (A::kind == Kind::textMap) {
      (owner.*A::set)(key(number), "text");
    } else if constexpr (A::kind == Kind::directory) {
      (owner.*A::set)(Kiv::make<typename A::Value::Element>(key(number)));
    } else {
      (owner.*A::set)(key(number), target_);
    }
  }
  void remove(typename A::Owner& owner, unsigned number) const { (owner.*A::del)(key(number)); }

 private:
  static auto target() {
    if constexpr (A::kind == Kind::pinMap) {
      return Kiv::make<typename A::Value::Element>(Kiv::Name("target"));
    } else {
      return nullptr;
    }
  }
  decltype(target()) target_ = target();
};

using Churn = MirroredWorld;

TEST_F(Churn, OfKeysInMapsOfTextsAndReferencesCostsMarksOnlyForTheLiveOnesWhileThePeerLags) {
  constexpr unsigned alive = 100;
  constexpr unsigned steps = 20'000;
  // Make every owner, and then find the mirror's.
  forEachRoot(source, mirror, [](auto& root, auto* mirrored) {
    forEachValueMap(root, mirrored, [](auto&&...) {});
  });
  connect();

  std::set<Kind> kinds;
  forEachRoot(source, mirror, [&](auto& sourceRoot, auto* mirrorRoot) {
    forEachValueMap(
        sourceRoot, mirrorRoot,
        [&]<class A>(typename A::Owner& owner, typename A::Owner* mirrored, A) {
          SCOPED_TRACE(std::string(A::Owner::Attr::shortName) + "::" + A::name);
          kinds.insert(A::kind);
          ASSERT_TRUE(mirrored);
          auto* const adapter = owner.firstStreamAdapter();
          ASSERT_TRUE(adapter);
          Keys<A> const keys;

          // What the mirror's map comes to hold, and loses, as the records arrive.
          std::set<std::string> heard;
          std::size_t removed = 0;
          auto const view = Kiv::KivType::genericIf(mirrored, /*isConst=*/false);
          view->callbackIs([&](Kiv::AttributeId id, Kiv::Ptr<Kiv::GenericIf const> const& key) {
            if (id != A::id || !key) return;
            if (Support::shown(view->attributeOp({id, Support::opContains}, key, nullptr)) ==
                "true") {
              heard.insert(Support::shown(key));
            } else {
              ++removed;
            }
          });
          cable->toB.clear();

          // Every counted object born from here on, adapters and marks among them, until it dies.
          Census const census;
          std::size_t mostMarks = 0;
          std::size_t mostObjects = 0;
          // What the live members take, once the first of them are made.
          std::size_t liveObjects = 0;
          for (unsigned i = 0; i < steps; ++i) {
            keys.put(owner, i);
            if (i >= alive) keys.remove(owner, i - alive);
            // The peer reads one round now and then.
            if (i % 500 == 0) cable->step(16384);
            if (i + 1 == alive) liveObjects = Kiv::PtrTrack::ptrifs();
            if (i < steps / 10) continue;
            mostMarks = std::max(mostMarks, marksOf<typename Keys<A>::Kept>(*adapter, A::id));
            mostObjects = std::max(mostObjects, Kiv::PtrTrack::ptrifs());
          }
          // Those that the peer heard of and that have gone since, whose removals are owed, come on
          // top of the live ones; the rest of the history leaves nothing.
          EXPECT_LE(mostMarks, 3 * alive);
          EXPECT_LE(mostObjects, 5 * liveObjects);

          expectFollowed();
          EXPECT_EQ((marksOf<typename Keys<A>::Kept>(*adapter, A::id)), 0U);
          auto const removals = std::ranges::count_if(records(cable->toB), [&](Record const& each) {
            return each.id == adapter->entityId().value() && each.attribute == -A::id;
          });
          EXPECT_EQ(removals, removed) << "removals of keys that the peer never heard of";
          EXPECT_LT(heard.size(), steps / 2) << "most came and went unheard";
          EXPECT_EQ(removed + alive, heard.size()) << "each that the peer heard of and that went";
          view->callbackIs(nullptr);
          for (unsigned i = steps - alive; i < steps; ++i) keys.remove(owner, i);
          settle();
        });
  });
  EXPECT_THAT(kinds, testing::ElementsAre(Kind::directory, Kind::textMap, Kind::pinMap))
      << "a kind of map that the roots do not reach";
}

}  // namespace
}  // namespace TestSupport
