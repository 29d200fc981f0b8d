// A named place for entities of any type.
#pragma once

#include <kiv/containers/HashMap.h>
#include <kiv/object/Entity.h>

namespace Kiv {

/// Holds entities by name, and is their parent.
class Dir : public Entity {
 public:
  class Entry : public PtrInterface {
   public:
    /// A mirror is in sync once its peer has said so.
    enum State { stateLocal = 0, stateInSync = 3 };

    explicit Entry(Ptr<Entity> entity) : entity_(std::move(entity)) {}

    Name const& fwkKey() const { return entity_->fwkKey(); }
    Ptr<Entity> const& entity() const { return entity_; }
    State state() const { return state_; }
    void stateIs(State state) { state_ = state; }

   private:
    friend Chain;

    Ptr<Entity> entity_;
    State state_ = stateLocal;
    ChainLink chainLink;
  };

  using EntryColl = HashMap<Entry, Name, Entity>;

  explicit Dir(Name name) : Entity(std::move(name)) {}
  ~Dir() override;

  /// The process's own top directory, which has the empty name and is never released. The text
  /// form of an entity below it can be read back.
  static Ptr<Dir> root();

  Ptr<Entry> entry(Name const& name) const { return read(entries_)[name]; }
  EntryColl const& entryColl() const { return entries_; }

  /// Adopts `entity`. Raises a `RangeException` if it is null, has another parent or is an
  /// ancestor of this directory, and a `NameInUseException` if another entity has its name.
  Ptr<Entry> entryIs(Ptr<Entity> const& entity);
  /// Returns the entity that had the name, now without a parent, or null.
  Ptr<Entity> entryDel(Name const& name);

 private:
  EntryColl entries_;
};

}  // namespace Kiv
