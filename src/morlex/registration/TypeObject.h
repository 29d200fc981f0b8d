// The type object of an entity type.
#pragma once

#include <kiv/log/LoggedType.h>
#include <kiv/reflection/EntityType.h>
#include <morlex/reflection/GenericIfClasses.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Registration {

/// Everything that `T::_Type` does, for every entity type T.
template <class T>
class TypeObject : public Kiv::EntityType<T, Kiv::LoggedType> {
  using Base = Kiv::EntityType<T, Kiv::LoggedType>;
  using Wrapper = typename T::GenericIf_;

 public:
  TypeObject() : Base(T::Attr::shortName, T::_logSchema()) {}

  using Base::newEntity;
  Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override {
    if constexpr (T::Attr::isRoot) {
      return Kiv::make<T>(name);
    } else {
      return Kiv::KivType::newEntity(name, dir);
    }
  }

  Kiv::Ptr<Kiv::Entity> child(Kiv::Entity const& owner, Kiv::Name const& collection,
                              Kiv::Name const& name) const override {
    return Reflection::child(Wrapper::attributes, owner, collection, name);
  }

  using Base::genericIf;
  Kiv::Ptr<Kiv::GenericIf> genericIf(Kiv::GenericIf const* arguments, bool isConst) const override {
    if constexpr (requires { Wrapper::genericIfListConstructor(arguments); }) {
      return Wrapper::genericIfListConstructor(arguments);
    } else {
      return Kiv::KivType::genericIf(arguments, isConst);
    }
  }

  Kiv::Ptr<Kiv::GenericIf> genericIf_(Kiv::PtrInterface* object, bool isConst) const override {
    return Kiv::make<Wrapper>(dynamic_cast<T*>(object), isConst);
  }
};

}  // namespace Hardware::Morlex::Registration
#pragma GCC visibility pop
