// Joins an attribute's descriptor to the codec of its kind, and a type's codecs into its table.
#pragma once

#include <hwdevices/Adapters.h>
#include <kiv/log/ChildCodec.h>
#include <kiv/log/LogExceptions.h>
#include <kiv/log/ReferenceMapCodec.h>
#include <kiv/log/TextMapCodec.h>
#include <kiv/log/ValueCodecOf.h>
#include <morlex/attrlog/RecordSequels.h>
#include <morlex/attrlog/WireEnums.h>
#include <morlex/model/CollectionOf.h>
#include <morlex/model/Collections.h>

#include <array>

// Nothing here is for a host, so nothing is exported.
#pragma GCC visibility push(hidden)

namespace Hardware::Morlex::AttrLog {

using namespace Kiv::NboAttrLog;

/// Lets the codec `Base` reach the collection `A`.
template <class A, class Base>
class Bound : public Base, protected Model::CollectionOf<A> {
  using Collection = Model::CollectionOf<A>;

 protected:
  using Base::Base;
  using typename Base::Key;
  using typename Base::Member;
  ~Bound() = default;

 private:
  // `owner` is cast down without a check, as in `find` and `remove`, so it must be an `A::Owner`.
  Kiv::HashMapGeneric const& members(Kiv::Entity const& owner) const final {
    return Collection::members(owner);
  }
  Member* find(Adapter const& adapter, Key const& key) const final {
    return Collection::find(*adapter.loggedEntity(), key);
  }
  Key const& keyOf(Member const& member) const final { return Collection::keyOf(member); }
  void remove(Kiv::Entity& owner, Key const& key) const final { Collection::remove(owner, key); }
};

template <class A>
class ChildrenOf final : public Bound<A, ChildCodec> {
 public:
  constexpr ChildrenOf() : Bound<A, ChildCodec>(A::id, A::name) {}

 private:
  // Reads the name and then the constructor arguments, once, since both ways of building the child
  // need them. `instantiate` receives three callbacks: find or create in the owner, build without
  // an owner, and take in an entity already built.
  void decodeMember(Adapter& adapter, Message const& message) const override {
    Kiv::Name const name = message.in.nextString();
    auto const arguments = [&] {
      try {
        return A::Member::KivNboAttrLogSa::deserializeArguments(message.in, &adapter);
      } catch (Kiv::UnknownEntityException const& cause) {
        // An argument that refers to a released entity goes to `refuseUnborn` first; if that
        // returns, the exception still travels on, as it does for any other unknown entity.
        if (cause.isReleased()) this->refuseUnborn(adapter, message.in);
        throw;
      }
    }();
    auto const findOrCreate = [&](auto const&... argument) {
      return (this->typed(*adapter.loggedEntity()).*A::set)(name, argument...);
    };
    auto const makeApart = [&]() -> Kiv::Ptr<Kiv::LoggedEntity> {
      using Member = typename A::Member;
      // A member of a group takes its group last, which it then does not have.
      auto const make = [&](auto const&... argument) -> Kiv::Ptr<Kiv::LoggedEntity> {
        if constexpr (std::is_constructible_v<Member, Kiv::Name, decltype(argument)...>) {
          return Kiv::make<Member>(name, argument...);
        } else {
          return Kiv::make<Member>(name, argument..., nullptr);
        }
      };
      return std::apply(make, arguments);
    };
    this->instantiate(
        adapter, message, name,
        [&] {
          // A copy that `keepOwnArguments` can alter where the child already exists; `arguments`
          // stays as decoded for `makeApart`.
          auto given = arguments;
          if (auto const* const present = (this->typed(*adapter.loggedEntity()).*A::field)[name]) {
            A::Member::KivNboAttrLogSa::keepOwnArguments(given, *present, adapter.nboAttrLogOut(),
                                                         adapter.streamDemuxer());
          }
          return std::apply(findOrCreate, given);
        },
        makeApart,
        [&](Kiv::LoggedEntity& orphan) {
          // Type and name are tested before `adopt`, which inserts under the child's own name and
          // would not notice that the message gives another.
          auto* const member = dynamic_cast<typename A::Member*>(&orphan);
          return member && member->fwkKey() == name &&
                 Model::adopt<A>(this->typed(*adapter.loggedEntity()),
                                 Kiv::Ptr<typename A::Member>(member));
        });
  }
};

// Serves directories and pin maps, the kinds that `makeCodec` leaves after owned children and
// texts. A directory's key is the target's own name, so its setter takes no key.
template <class A>
class ReferencesOf final : public Bound<A, ReferenceMapCodec> {
  using Keying = ReferenceMapCodec::Keying;
  using Target = typename A::Value::Element;
  static constexpr bool isDirectory = A::kind == Model::Kind::directory;

 public:
  constexpr ReferencesOf()
      : Bound<A, ReferenceMapCodec>(A::id, A::name,
                                    isDirectory ? Keying::byEntityName : Keying::byOwnKey) {}

 private:
  Kiv::LoggedEntity* targetOf(Kiv::PtrInterface const& member) const override {
    return this->typed(member).value().get();
  }
  Kiv::Ptr<Kiv::Entity> readTarget(In& in) const override { return in.nextEntity<Target>(); }
  // `target` must be null or a `Target`, since the cast does not check. For null, `Model::store`
  // removes a pin map's entry, whereas `Model::enter` raises a range exception for a directory.
  void store(Kiv::Entity& owner, Kiv::String8 const& key, Kiv::Entity* target) const override {
    if constexpr (isDirectory) {
      (this->typed(owner).*A::set)(static_cast<Target*>(target));
    } else {
      (this->typed(owner).*A::set)(key, static_cast<Target*>(target));
    }
  }
  bool fits(Kiv::Entity const& entity) const override {
    return dynamic_cast<Target const*>(&entity) != nullptr;
  }
};

template <class A>
class TextsOf final : public Bound<A, TextMapCodec> {
 public:
  constexpr TextsOf() : Bound<A, TextMapCodec>(A::id, A::name) {}

 private:
  void store(Kiv::Entity& owner, unsigned key, Kiv::String8 const& text) const override {
    (this->typed(owner).*A::set)(key, text);
  }
  Kiv::String8 textOf(typename Bound<A, TextMapCodec>::Member const& member) const override {
    return this->typed(member).value();
  }
};

/// The value of attribute `A` in a new entity.
template <class A>
typename A::Value initialOf() {
  if constexpr (requires { A::initial; }) {
    return typename A::Value(A::initial);
  } else {
    // Value-initialized: 0 for an `unsigned`, null for a `Ptr`.
    return {};
  }
}

// Owned and text collections also satisfy `CollectionAttribute`, so their branches must come
// before it. What is left holds a single value.
template <class A>
constexpr auto makeCodec() {
  if constexpr (A::kind == Model::Kind::owned) {
    return ChildrenOf<A>();
  } else if constexpr (A::kind == Model::Kind::textMap) {
    return TextsOf<A>();
  } else if constexpr (Model::CollectionAttribute<A>) {
    return ReferencesOf<A>();
  } else {
    // `initialOf<A>` is passed as a function and not called here, so the initial value need not be
    // a constant expression.
    return valueCodec<typename A::Owner, A::get, A::set, A::field, A::isAssigned, sequelOf<A>>(
        A::id, A::name, initialOf<A>);
  }
}

template <class A>
constexpr auto codec = makeCodec<A>();

template <class List>
struct Table;

template <class... A>
struct Table<Model::AttributeList<A...>> {
  static constexpr std::array<AttrCodec const*, sizeof...(A)> codecs{&codec<A>...};

  static Kiv::KivAttr const* descriptorOf(Kiv::AttributeId id) {
    // The list's ids must run without gaps from `firstOwnAttrId`: `firstOwnAttrId + 2` gives index
    // 2, the third attribute. A smaller id becomes a huge index in the cast, so `at` throws
    // `std::out_of_range` for it as for one past the end. The handles are read at each call
    // because start-up fills them in, unlike the constant `codecs`.
    return std::array{*A::handle...}.at(static_cast<std::size_t>(id - Kiv::firstOwnAttrId));
  }
};

/// The `newEntity` of a type whose constructor takes its `Owner`.
template <class T, class Owner>
Kiv::Ptr<Kiv::LoggedEntity> newOwnedEntityOf(In& in) {
  Kiv::Name const name = in.nextString();
  // Kept because the same reference is read twice: as an entity, and then as the id that finds its
  // adapter.
  In::Position const reference = in.position();
  Kiv::Ptr<Owner> const owner = in.nextEntity<Owner>();
  // A null reference skips the permission check and gives an entity without an owner.
  if (owner) {
    // What the peer then sets in the new entity reaches its owner. The adapter is found by its id,
    // since the owner does not list one that is switched off.
    in.positionIs(reference);
    auto* const adapter = static_cast<Adapter*>(in.demuxer()->reactor(Kiv::EntityId(in.nextU64())));
    adapter->refuseUnlessPeerMayWrite(orphanAttrId);
  }
  // The owner is only handed to the constructor; this function does not enter the entity in the
  // owner's collection.
  return Kiv::make<T>(name, owner.get());
}

}  // namespace Hardware::Morlex::AttrLog

#pragma GCC visibility pop
