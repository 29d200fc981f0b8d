// The type object of an entity type.
#pragma once

#include <kiv/log/LoggedType.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Registration {

/// Everything that `T::_Type` does, for every entity type T.
template <class T>
class TypeObject : public Kiv::LoggedType {
 public:
  TypeObject() : LoggedType(T::Attr::shortName, T::_logSchema()) {}

  using LoggedType::newEntity;
  Kiv::Ptr<Kiv::Entity> newEntity(Kiv::Name const& name, Kiv::Dir* dir) const override {
    if constexpr (T::Attr::isRoot) {
      return Kiv::make<T>(name);
    } else {
      return KivType::newEntity(name, dir);
    }
  }
};

}  // namespace Hardware::Morlex::Registration
#pragma GCC visibility pop
