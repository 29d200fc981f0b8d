// Passes an entity's changes to the wrapper's client, at once or in a replay.
#include <kiv/reflection/ValueConversions.h>
#include <morlex/reflection/EntityWrapper.h>

#include <utility>

namespace Hardware::Morlex::Reflection {

using Kiv::AttributeId;
using Model::PendingChanges;

void EntityWrapper::onChange(AttributeId id) {
  // A back-pointer can cause a replay, but clients never hear of it.
  if (!kivOnAttribute(id, nullptr) && attribute(id)) onAttribute(id);
}

template <class Key>
void EntityWrapper::onChange(AttributeId id, PendingChanges<Key>& pending, Key const& key) {
  // The key is stored before the change is offered for deferral, so that a replay can find it.
  // Only the latest key is kept.
  pending.pendingKey = key;
  if (!kivOnAttribute(id, &pending.pendingCount)) onAttribute(id, Kiv::wrap(key, isConst()));
}

template <class Key>
void EntityWrapper::replay(AttributeId id, PendingChanges<Key>& pending, bool whole) {
  // The count goes back to 0 before anything is delivered, since onChange hands out the same
  // counter again. A count of 3 reports the whole collection, as two of its keys are lost; 1
  // reports the stored key; 0 reports nothing unless `whole` is set.
  auto const count = std::exchange(pending.pendingCount, 0);
  if (whole || count > 1) {
    onAttribute(id);
  } else if (count == 1) {
    // onChange assigns to pendingKey, so it gets a copy and not a reference to that very field.
    onChange(id, pending, Key(pending.pendingKey));
  }
}

// The templates are defined only here, so a new type of key needs a line for each of them.
template void EntityWrapper::onChange(AttributeId, PendingChanges<unsigned>&, unsigned const&);
template void EntityWrapper::onChange(AttributeId, PendingChanges<Kiv::Name>&, Kiv::Name const&);
template void EntityWrapper::onChange(AttributeId, PendingChanges<Kiv::String8>&,
                                      Kiv::String8 const&);
template void EntityWrapper::replay(AttributeId, PendingChanges<unsigned>&, bool);
template void EntityWrapper::replay(AttributeId, PendingChanges<Kiv::Name>&, bool);
template void EntityWrapper::replay(AttributeId, PendingChanges<Kiv::String8>&, bool);

void EntityWrapper::replayStep(AttributeId id, bool whole) {
  if (Access const* const a = collection(id)) {
    a->replay(*this, genericIfAdapter(), whole);
  } else {
    // A single value has no count or key, so `whole` makes no difference.
    onChange(id);
  }
}

}  // namespace Hardware::Morlex::Reflection
