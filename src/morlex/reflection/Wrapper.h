// The reflective wrapper of an entity of the model.
#pragma once

#include <kiv/object/EntityReactor.h>
#include <kiv/reflection/GenericIfEntity.h>
#include <morlex/reflection/Access.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Reflection {

/// The share of an adapter that its wrapper reaches without knowing the entity's type.
class AdapterBase {
 public:
  /// The pointer is uncounted: the wrapper owns the adapter, and clears this before it goes.
  void kivReactorAdapterIs(Wrapper* wrapper) { kivReactorAdapter_ = wrapper; }
  Kiv::Ptr<Wrapper> kivReactorAdapter() const;

  virtual void kivDoZombieReactors(bool zombie) = 0;

 protected:
  ~AdapterBase() = default;

  Wrapper* kivReactorAdapter_ = nullptr;
};

/// Everything that `T::GenericIf_` does, for every entity type T. The wrapper holds the entity, and
/// an adapter that stands among the entity's reactors in its place.
class Wrapper : public Kiv::GenericIfEntity {
 public:
  void hasNotificationActiveIs(bool active) override;
  ~Wrapper() override;
  void notifierIs(Kiv::Ptr<Kiv::PtrInterface const> const& notifier) override;
  void handleNotification(Kiv::ActivityConfig* activity) override;
  Kiv::String8 attributeString(Kiv::AttributeId id) const override;
  Kiv::Ptr<GenericIf> attributeOp(AttributeOp const& op, Kiv::Ptr<GenericIf const> const& key,
                                  Kiv::Ptr<GenericIf> const& value) override;
  void kivDoZombieReactors(bool zombie) override;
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
  /// `attributes` are the published ones; `lastId` counts the back-pointer too.
  template <class Adapter>
  Wrapper(Kiv::KivType const* type, std::span<Access const> attributes, Kiv::AttributeId lastId,
          Kiv::Ptr<Adapter> adapter, Kiv::Entity const* entity, bool isConst)
      : Wrapper(type, attributes, lastId, *adapter, *adapter, entity, isConst) {}

 private:
  Wrapper(Kiv::KivType const* type, std::span<Access const> attributes, Kiv::AttributeId lastId,
          Kiv::EntityReactor& adapter, AdapterBase& adapterBase, Kiv::Entity const* entity,
          bool isConst);

  /// Null for an id that is not of a published attribute.
  Access const* attribute(Kiv::AttributeId id) const {
    auto const index = static_cast<std::size_t>(id) - Kiv::firstOwnAttrId;
    return index < attributes_.size() ? &attributes_[index] : nullptr;
  }
  Access const* collection(Kiv::AttributeId id) const;

  Kiv::Ptr<GenericIf> singleOp(Access const& a, AttributeOp::OpId op, GenericIf const* key,
                               GenericIf const* value);
  Kiv::Ptr<GenericIf> collectionOp(Access const& a, AttributeOp::OpId op, GenericIf const* key,
                                   GenericIf const* value);
  Kiv::Ptr<GenericIf> writeMember(Access const& a, GenericIf const* key, GenericIf const* value);
  void replayStep(Kiv::AttributeId id, bool whole);

  std::span<Access const> attributes_;
  Kiv::AttributeId lastId_;
  /// Two views of the same object.
  Kiv::Ptr<Kiv::EntityReactor> genericIfAdapter_;
  AdapterBase* adapterBase_;
};

}  // namespace Hardware::Morlex::Reflection
#pragma GCC visibility pop
