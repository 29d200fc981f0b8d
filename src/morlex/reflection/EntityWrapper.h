// The reflective wrapper of an entity of the model.
#pragma once

#include <kiv/reflection/GenericIfObserved.h>
#include <morlex/reflection/Access.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Reflection {

/// Everything that `T::GenericIf_` does, for every entity type T.
class EntityWrapper : public Kiv::GenericIfObserved {
 public:
  Kiv::String8 attributeString(Kiv::AttributeId id) const override;
  Kiv::Ptr<GenericIf> attributeOp(AttributeOp const& op, Kiv::Ptr<GenericIf const> const& key,
                                  Kiv::Ptr<GenericIf> const& value) override;
  AttributeIteratorConst attributeIteratorConst(Kiv::AttributeId id) const override;
  AttributeIteratorConst attributeIteratorKeyConst(
      Kiv::AttributeId id, Kiv::Ptr<GenericIf const> const& key) const override;

  /// Delivers or defers the change of an attribute that holds one value.
  void onChange(Kiv::AttributeId id);
  /// The same for one entry of a collection. These two exist for each type of key.
  template <class Key>
  void onChange(Kiv::AttributeId id, Model::PendingChanges<Key>& pending, Key const& key);
  template <class Key>
  void replay(Kiv::AttributeId id, Model::PendingChanges<Key>& pending, bool whole);

 protected:
  /// `attributes` are the published ones; `lastId` counts the back-pointer too. `reactor` is the
  /// wrapper's own, which watches the entity for it.
  template <class Reactor>
  EntityWrapper(Kiv::KivType const* type, std::span<Access const> attributes,
                Kiv::AttributeId lastId, Kiv::Ptr<Reactor> reactor, Kiv::Entity const* entity,
                bool isConst)
      : GenericIfObserved(type, lastId, *reactor, *reactor, entity, isConst),
        attributes_(attributes) {}

 private:
  /// Null for an id that is not of a published attribute.
  Access const* attribute(Kiv::AttributeId id) const {
    auto const index = static_cast<std::size_t>(id) - Kiv::firstOwnAttrId;
    return index < attributes_.size() ? &attributes_[index] : nullptr;
  }
  Access const* collection(Kiv::AttributeId id) const;

  /// Every operation, with all its checks.
  [[gnu::noinline]] Kiv::Ptr<GenericIf> anyOp(AttributeOp const& op,
                                              Kiv::Ptr<GenericIf const> const& key,
                                              Kiv::Ptr<GenericIf> const& value);

  Kiv::Ptr<GenericIf> singleOp(Access const& a, AttributeOp::OpId op, GenericIf const* key,
                               GenericIf const* value);
  Kiv::Ptr<GenericIf> collectionOp(Access const& a, AttributeOp::OpId op, GenericIf const* key,
                                   GenericIf const* value);
  Kiv::Ptr<GenericIf> writeMember(Access const& a, GenericIf const* key, GenericIf const* value);
  void replayStep(Kiv::AttributeId id, bool whole) override;

  std::span<Access const> attributes_;
};

}  // namespace Hardware::Morlex::Reflection
#pragma GCC visibility pop
