#include <kiv/log/MsgChannel.h>

#include <utility>

namespace Kiv::MsgChannel {
namespace {

thread_local Ptr<Constrainer> installed;

}  // namespace

Ptr<Constrainer> constrainer() { return installed; }

void constrainerIs(Ptr<Constrainer> constrainer) { installed = std::move(constrainer); }

DeserializingEidAnchor::DeserializingEidAnchor(EntityId const& id, Entity* parent)
    : id_(id), parent_(parent) {
  swapWithConstrainer();
}

DeserializingEidAnchor::~DeserializingEidAnchor() { swapWithConstrainer(); }

void DeserializingEidAnchor::swapWithConstrainer() {
  Ptr<Constrainer> const current = constrainer();
  EntityId const id = std::exchange(id_, current ? current->deserializingEid() : EntityId());
  Entity* const parent =
      std::exchange(parent_, current ? current->deserializingInParent() : nullptr);
  if (!current) return;
  current->deserializingEidIs(id);
  current->deserializingInParentIs(parent);
}

}  // namespace Kiv::MsgChannel
