// The type object of an entity type, as start-up registers it: its names, its log schema, and how
// it makes an entity. Reflection adds how it wraps one (reflection/ReflectiveType.h).
#pragma once

#include <kiv/log/LoggedType.h>
#include <kiv/reflection/EntityType.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Registration {

/// Everything that `T::_Type` does for every entity type T, but wrapping.
template <class T>
class TypeObject : public Kiv::EntityType<T, Kiv::LoggedType> {
  using Base = Kiv::EntityType<T, Kiv::LoggedType>;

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
};

}  // namespace Hardware::Morlex::Registration
#pragma GCC visibility pop
