// How a type describes itself to the attribute log: a constant table with one codec an attribute.
#pragma once

#include <kiv/log/EntityAdapter.h>

#include <functional>
#include <optional>
#include <span>

namespace Kiv::NboAttrLog {

using Adapter = Entity::KivNboAttrLogSa;

/// One received record, at the point where its attribute's own fields begin.
struct Message {
  In& in;
  /// The record takes a member out of a collection.
  bool isRemoval;
  /// Without this the record is read and checked, but answered with the entity's own value.
  bool applies;
  /// Where a child's constructor arguments end, if the peer said so.
  std::optional<In::Position> paramsEnd;
};

/// Writes and reads one attribute. Every adapter that it is given has an entity of its type.
class AttrCodec {
 public:
  enum class Shape { single, collection, children };

  AttributeId id;
  char const* name;
  Shape shape;

  bool isCollection() const { return shape != Shape::single; }

  /// Sends the attribute, or for a collection the member with `*key`, now or later.
  virtual void changed(Adapter& adapter, void const* key) const = 0;
  /// Reads and checks the whole record before it changes anything.
  virtual void decode(Adapter& adapter, Message const& message) const = 0;

  /// For a collection: sends `member` as that of `*key`, or for null its removal. False if that is
  /// still owed.
  virtual bool serializeSing(Adapter& /*adapter*/, void const* /*key*/,
                             PtrInterface* /*member*/) const {
    return true;
  }
  /// Whether the entity holds, in this attribute, what an entity of its type holds when it is
  /// made. A collection holds members, which a new one has not, and says no.
  virtual bool holdsInitial(Adapter const& /*adapter*/) const { return false; }
  /// Notes in `notes` what the attribute holds that a new entity does not, each member of a
  /// collection, as a change that is owed, unless it has a note: see `StreamAdapter::noteNews`.
  virtual void noteNews(Adapter const& adapter, SlotNotes& notes) const;
  /// For a collection: sends what is owed of it. False if that must be called again.
  virtual bool serializeColl(Adapter& /*adapter*/) const { return true; }
  /// For a collection: acts on a marker.
  virtual void transact(Adapter& /*adapter*/, Adapter::AttrTransactionType /*type*/) const {}

  /// For children: gives `child` an adapter on the owner's output, and announces it.
  virtual Ptr<Adapter> attachChild(Adapter& /*owner*/, Adapter::Kiv_BitSet /*flags*/,
                                   LoggedEntity& /*child*/, unsigned /*baseArg*/,
                                   PtrInterface* /*msgChannelEntry*/) const {
    return nullptr;
  }
  /// For children: removes one that the peer no longer has.
  virtual void dropChild(Adapter& /*owner*/, Name const& /*name*/) const {}
  /// For children: takes their adapters off `out`.
  virtual void detachChildren(LoggedEntity& /*owner*/, Ptr<Out> const& /*out*/) const {}
  /// For children: whether `test` holds for one of them.
  virtual bool anyChild(LoggedEntity& /*owner*/,
                        std::function<bool(LoggedEntity&)> const& /*test*/) const {
    return false;
  }
  /// Owes again the value, or each member, that refers to `target` and that this end sent since
  /// the peer released its id: the peer dropped it. See `isOursToSendAgain`.
  virtual void oweReferencesTo(Adapter& /*adapter*/, Entity const& /*target*/) const {}
  /// For a collection: owes the member with `key`.
  virtual void oweMember(Adapter& /*adapter*/, MemberKey const& /*key*/) const {}
  /// For a collection: owes each member that it has, one by one and without a pass, whose end
  /// would remove what the peer has and this end does not.
  virtual void oweEachMember(Adapter& /*adapter*/) const {}
  /// Makes a reference to `from` refer to `to`, as a received change: the peer has put `to` in the
  /// place of `from` under the id by which it names both.
  virtual void retarget(Adapter& /*adapter*/, Entity const& /*from*/,
                        Ptr<Entity> const& /*to*/) const {}

 protected:
  constexpr AttrCodec(AttributeId attributeId, char const* attributeName, Shape attributeShape)
      : id(attributeId), name(attributeName), shape(attributeShape) {}
  ~AttrCodec() = default;
};

struct LogSchema {
  char const* typeName;
  /// By ascending id, without gaps.
  std::span<AttrCodec const* const> attributes;
  Ptr<Adapter> (*newAdapter)(Adapter::Kiv_BitSet flags, LoggedEntity& entity, unsigned baseArg,
                             Ptr<Out> const& out, PtrInterface* msgChannelEntry);
  /// Builds an entity from its name and other constructor arguments.
  Ptr<LoggedEntity> (*newEntity)(In& in);
  /// The attribute that points back at the owner, or 0. It never travels, and is skipped if it
  /// does.
  AttributeId backPointerId = 0;
  AttributeId firstId = attributes.empty() ? 0 : attributes.front()->id;
  /// Finds the registered descriptor that start-up kept for an attribute. Optional.
  KivAttr const* (*descriptorOf)(AttributeId id) = nullptr;
  /// Whether two entities of the type were built from the same entities, as two descriptors from
  /// one device. Null where the constructor takes no entity, and any two are alike.
  bool (*isBuiltAlike)(LoggedEntity const& one, LoggedEntity const& other) = nullptr;

  bool builtAlike(LoggedEntity const& one, LoggedEntity const& other) const {
    return !isBuiltAlike || isBuiltAlike(one, other);
  }

  KivAttr const* descriptor(AttributeId id) const {
    return descriptorOf ? descriptorOf(id) : nullptr;
  }

  /// Null if the type has no such attribute.
  AttrCodec const* attribute(AttributeId id) const {
    unsigned const index = static_cast<unsigned>(id) - static_cast<unsigned>(firstId);
    return index < attributes.size() ? attributes[index] : nullptr;
  }

  /// The same, but a negated id finds its collection too.
  AttrCodec const* addressee(AttributeId id) const {
    if (id >= 0) return attribute(id);
    AttrCodec const* const found = attribute(static_cast<AttributeId>(-static_cast<unsigned>(id)));
    return found && found->isCollection() ? found : nullptr;
  }
};

/// The `newAdapter` of a type `T`. Only its type's table calls it, in the library that defines `T`.
template <class T>
[[gnu::visibility("hidden")]] Ptr<Adapter> newAdapterOf(Adapter::Kiv_BitSet flags,
                                                        LoggedEntity& entity, unsigned baseArg,
                                                        Ptr<Out> const& out,
                                                        PtrInterface* msgChannelEntry) {
  return make<typename T::KivNboAttrLogSa>(flags, static_cast<T*>(&entity), baseArg, out,
                                           msgChannelEntry);
}

/// The `newEntity` of a type `T`, which only its type's table calls too.
template <class T>
[[gnu::visibility("hidden")]] Ptr<LoggedEntity> newEntityOf(In& in) {
  Name const name = in.nextString();
  return std::apply([&](auto const&... arguments) { return make<T>(name, arguments...); },
                    T::KivNboAttrLogSa::deserializeArguments(in, nullptr));
}

}  // namespace Kiv::NboAttrLog
