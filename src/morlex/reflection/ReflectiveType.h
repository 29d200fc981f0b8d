// What the type object of an entity type adds for reflection: its wrappers, and children by name.
#pragma once

#include <morlex/reflection/GenericIfClasses.h>
#include <morlex/registration/TypeObject.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Reflection {

/// Everything that `T::_Type` does, for every entity type T.
template <class T>
class ReflectiveType : public Registration::TypeObject<T> {
  using Wrapper = typename T::GenericIf_;

 public:
  Kiv::Ptr<Kiv::Entity> child(Kiv::Entity const& owner, Kiv::Name const& collection,
                              Kiv::Name const& name) const override {
    return Reflection::child(Wrapper::attributes, owner, collection, name);
  }

  using Registration::TypeObject<T>::genericIf;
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

}  // namespace Hardware::Morlex::Reflection
#pragma GCC visibility pop
