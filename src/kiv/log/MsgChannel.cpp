/*
 * Keeps one constrainer per thread and lets a guard read and replace the id and parent that it
 * holds. One installed on a thread is not seen by the others, and installing null takes it away
 * again.
 */
#include <kiv/log/MsgChannel.h>

#include <utility>

namespace Kiv::MsgChannel {
namespace {

thread_local Ptr<Constrainer> installed;

}  // namespace

Ptr<Constrainer> constrainer() { return installed; }

void constrainerIs(Ptr<Constrainer> constrainer) { installed = std::move(constrainer); }

Deserializing::Value Deserializing::get() const {
  Ptr<Constrainer> const current = constrainer();
  if (!current) return {};
  return {current->deserializingEid(), current->deserializingInParent()};
}

void Deserializing::set(Value const& deserializing) const {
  if (Ptr<Constrainer> const current = constrainer()) {
    current->deserializingEidIs(deserializing.first);
    current->deserializingInParentIs(deserializing.second);
  }
}

}  // namespace Kiv::MsgChannel
