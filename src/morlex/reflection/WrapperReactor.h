// The reactor that stands for a wrapper among its entity's reactors.
#pragma once

#include <morlex/reflection/EntityWrapper.h>

#pragma GCC visibility push(hidden)
namespace Hardware::Morlex::Reflection {

/// All of `T::GenericIf_::GenericIf_Adapter_` but the names of its hooks.
template <class T>
class WrapperReactor : public Kiv::GenericIfReactor<T> {
 protected:
  template <Model::SingleAttribute A>
  void relay() {
    if (wrapper() && wrapper()->hasClient()) wrapper()->onChange(A::id);
  }

  template <Model::CollectionAttribute A>
  void relay(typename A::Key const& key) {
    if (wrapper()) wrapper()->onChange(A::id, this->*A::pending, key);
  }

  /// A change of a whole collection is never deferred.
  template <Model::CollectionAttribute A>
  void relay() {
    if (wrapper()) wrapper()->onAttribute(A::id);
  }

 private:
  EntityWrapper* wrapper() const { return static_cast<EntityWrapper*>(this->kivReactorAdapter_); }
};

}  // namespace Hardware::Morlex::Reflection
#pragma GCC visibility pop
