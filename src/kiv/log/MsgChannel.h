// Lets a host that groups its streams into channels follow what arrives on each.
#pragma once

#include <kiv/containers/Ptr.h>
#include <kiv/containers/Scoped.h>
#include <kiv/log/Wire.h>
#include <kiv/object/Entity.h>

#include <utility>

namespace Kiv::MsgChannel {

/// Tells the reactors of a new child which announcement it is being created for.
class Constrainer : public PtrInterface {
 public:
  /// One channel. The stream adapters of a tree of entities share it.
  class KivEntry : public PtrInterface {
   public:
    /// What arrived last: nothing yet, a reference or a member, or a change of sync mode.
    enum Mode { modeIdle = 0, modeStructure = 1, modeSync = 3 };

    Mode mode() const { return mode_; }
    void modeIs(Mode mode) { mode_ = mode; }

   private:
    Mode mode_ = modeIdle;
  };

  /// No id and no parent, except while a child is being created from the log.
  EntityId deserializingEid() const { return deserializingEid_; }
  Entity* deserializingInParent() const { return deserializingInParent_; }
  void deserializingEidIs(EntityId id) { deserializingEid_ = id; }
  void deserializingInParentIs(Entity* parent) { deserializingInParent_ = parent; }

 private:
  EntityId deserializingEid_;
  Entity* deserializingInParent_ = nullptr;
};

/// The constrainer of the calling thread; null unless the host has installed one.
Ptr<Constrainer> constrainer();
void constrainerIs(Ptr<Constrainer> constrainer);

/// The id and the parent of what the constrainer, if one is installed, sees deserialized, as the
/// place of a guard. Without a constrainer they are no id and null, and setting them does nothing.
struct Deserializing {
  using Value = std::pair<EntityId, Entity*>;
  Value get() const;
  void set(Value const& deserializing) const;
};

/// Gives the constrainer an id and a parent for one scope.
class DeserializingEidAnchor : Scoped<Deserializing> {
 public:
  DeserializingEidAnchor(EntityId const& id, Entity* parent)
      : Scoped(Deserializing{}, {id, parent}) {}
};

}  // namespace Kiv::MsgChannel
