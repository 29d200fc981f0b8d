// The codec of an owned collection. A child travels as its name, its constructor's arguments and
// the id of an adapter of its own, which then carries its attributes. ChildCodec.cpp has the
// writing, and what the peer's removals and a resync's marks do to a child; ChildReceiving.cpp has
// the receiving of an announcement.
#pragma once

#include <kiv/log/CollectionCodec.h>

#include <functional>

namespace Kiv::NboAttrLog {

class ChildCodec : public CollectionCodec<Kiv::String8> {
 public:
  Kiv::Ptr<Adapter> attachChild(Adapter& owner, Adapter::Kiv_BitSet flags, Kiv::LoggedEntity& child,
                                unsigned baseArg, Kiv::PtrInterface* msgChannelEntry) const final;
  void dropChild(Adapter& owner, Kiv::Name const& name) const final { drop(owner, name); }
  void detachChildren(Kiv::LoggedEntity& owner, Kiv::Ptr<Out> const& out) const final;
  bool anyChild(Kiv::LoggedEntity& owner,
                std::function<bool(Kiv::LoggedEntity&)> const& test) const final;

 protected:
  constexpr ChildCodec(Kiv::AttributeId attributeId, char const* attributeName)
      : CollectionCodec(attributeId, attributeName, Shape::children) {}
  ~ChildCodec() = default;

  /// The child's arguments name what this end has released, so the announcement is dropped. What
  /// names the child by the id that it would have had is dropped too, until the peer, having the
  /// release, announces the child again.
  static void refuseUnborn(Adapter& adapter, In& in);

  using FindOrCreate = std::function<Kiv::Ptr<Kiv::Entity>()>;
  /// Makes the announced child without an owner.
  using MakeApart = std::function<Kiv::Ptr<Kiv::LoggedEntity>()>;

  /// Puts the entity, which lies in no owner, into the owner under its name, as the same object.
  /// False where it is not of the collection's type or name, or the name is taken.
  using Adopt = std::function<bool(Kiv::LoggedEntity&)>;

  /// Goes on from where the child's arguments have been read. `findOrCreate` calls the mutator.
  void instantiate(Adapter& adapter, Message const& message, Kiv::Name const& name,
                   FindOrCreate const& findOrCreate, MakeApart const& makeApart,
                   Adopt const& adopt) const;

 private:
  bool write(Adapter& adapter, Key const& key, Member* member) const final;
  /// A child is new to the peer until it is announced on the link, which gives it an adapter there.
  bool isHeardOf(Adapter const& adapter, Member& member, bool isOwed) const final;
  void mark(Adapter& adapter, Member& member) const final;
  bool isMarked(Adapter& adapter, Member& member) const final;
  void drop(Adapter& adapter, Key const& key) const final;

  /// Whether `child` is on the link of `owner`, the adapter of its owner here, as the peer's
  /// orphan. See `Demuxer::leavesItsOwnerSoon`.
  static bool isPeersOrphanHere(Adapter const& owner, Kiv::LoggedEntity& child);
  /// The child's own adapter on the output of `owner`, the adapter of the child's owner; or null.
  static Kiv::Ptr<Adapter> adapterOf(Kiv::PtrInterface& child, Adapter const& owner) {
    return static_cast<Kiv::LoggedEntity&>(child).kivOwnAdapter(owner.nboAttrLogOut());
  }
  void receive(Adapter& adapter, Kiv::Name const& name, FindOrCreate const& findOrCreate) const;
  /// The peer announces in the owner, under the id that it had, an orphan of its own that this end
  /// holds: the object moves into the owner with its adapter, which keeps what it noted.
  void adoptPeersOrphan(Adapter& adapter, Kiv::Name const& name, Kiv::LoggedEntity* present,
                        Kiv::StreamAdapter& holder, EntityId announced, Adopt const& adopt) const;
  /// Gives `child`, which the announcement that `in` reads made apart from its owner, the
  /// announced id.
  static void keepApart(Adapter& owner, In& in, Kiv::Ptr<Kiv::LoggedEntity> const& child);
  /// With `evenIfKnown`, announces the child although the owner's flags say `noReannounce`.
  Kiv::Ptr<Adapter> attach(Adapter& owner, Adapter::Kiv_BitSet flags, Kiv::LoggedEntity& child,
                           unsigned baseArg, Kiv::PtrInterface* msgChannelEntry,
                           bool evenIfKnown) const;
};

}  // namespace Kiv::NboAttrLog
