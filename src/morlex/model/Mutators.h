// The mutators of attributes that hold one value.
#pragma once

#include <morlex/model/Descriptors.h>

namespace Hardware::Morlex::Model {

/// Stores a changed value, counts the change and tells the entity's reactors.
template <SingleAttribute A>
void assign(typename A::Owner& entity, typename A::Value const& value) {
  // Letting go of the old referent runs foreign code, which may drop the entity.
  Kiv::Ptr<Kiv::Entity> const alive = A::kind == Kind::reference ? &entity : nullptr;
  entity.storeAndNotify(entity.*A::field, value, A::id, A::hook);
}

/// Adds `delta` and returns the sum. This counts as a read, not as a change.
template <AttributeOfKind<Kind::scalar> A>
unsigned increment(typename A::Owner& entity, unsigned delta) {
  entity.countAccess();
  unsigned const sum = entity.*A::field += delta;
  if (delta != 0) entity.notify(A::id, A::hook);
  return sum;
}

}  // namespace Hardware::Morlex::Model
