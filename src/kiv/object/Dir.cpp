/*
 * Keeps a directory's entries and its entities' parent pointers in step: adoption makes its checks
 * before it changes anything, and removal unlinks the entry before clearing the parent.
 */
#include <kiv/containers/Exception.h>
#include <kiv/object/Dir.h>

namespace Kiv {

Ptr<Dir> Dir::root() {
  static Dir* const root = [] {
    auto const made = make<Dir>(Name());
    // This reference is never given back, so the raw static pointer stays valid.
    made->referencesLeak();
    return made.get();
  }();
  return root;
}

Dir::~Dir() {
  // An entity held elsewhere outlives the directory, and its raw parent pointer would dangle.
  for (auto const& entry : entries_) entry->entity()->parentIs(nullptr);
}

Ptr<Dir::Entry> Dir::entryIs(Ptr<Entity> const& entity) {
  if (!entity) throwRangeException("a directory cannot hold a null entity");
  if (Entry* const present = entries_[entity->fwkKey()]) {
    if (present->entity() == entity) return present;
    throwNameInUseException(fullName() + " already has an entry " + entity->name());
  }
  if (entity->parent()) throwRangeException("the entity already has a parent");
  // Starts at this directory itself, so it cannot become its own entry either.
  for (Ptr<Entity> ancestor = this; ancestor; ancestor = ancestor->parent()) {
    if (ancestor == entity) throwRangeException("a directory cannot hold its own ancestor");
  }

  auto entry = make<Entry>(entity);
  entries_.newMember(entry);
  entity->parentAttrIdIs(noParentAttrId);
  entity->parentIs(this);
  countMutation();
  return entry;
}

Ptr<Entity> Dir::entryDel(Name const& name) {
  // Keeps the entity alive after the collection lets go of its entry.
  Ptr<Entry> const entry = entries_[name];
  if (!entry) return nullptr;
  entries_.deleteMember(entry);
  countMutation();
  entry->entity()->parentIs(nullptr);
  return entry->entity();
}

}  // namespace Kiv
