#include <kiv/containers/Exception.h>
#include <kiv/containers/Scoped.h>
#include <kiv/containers/SnapshotIterator.h>
#include <kiv/object/ObservedEntity.h>

#include <optional>
#include <utility>

namespace Kiv {

// The model again, for the walks of this file: without it they would ask for the place by a call.
[[gnu::tls_model(
    "initial-exec")]] constinit thread_local ObservedEntity::Walks ObservedEntity::walks_;

/// The depth as a place that is stepped: true steps into a walk, and false out of it.
struct ObservedEntity::WalkStep {
  using Value = bool;
  void set(bool in) const { in ? ++walks_.depth : --walks_.depth; }
};

struct ObservedEntity::WalkScope : Scoped<WalkStep, false> {
  WalkScope() : Scoped({}, true) {}
};

/// A walk that follows the list in place, and holds no reactor, for as long as nothing could tell
/// that from a walk over a counted copy: until the list is about to change, or a reactor that is
/// still to be told loses its last holder. Then it takes the copy that it spared itself, from the
/// reactor it stands on to the end. A walk of more reactors than a copy holds without allocation
/// takes its copy at the start, where a failure to allocate reaches the caller.
struct ObservedEntity::InPlaceWalk {
  // Steps the depth itself, for a `WalkScope` would find the thread's walks a second time.
  explicit InPlaceWalk(ObservedEntity const& walked) : entity(walked) {
    Walks& walks = walks_;
    ++walks.depth;
    outer = std::exchange(walks.inPlace, this);
  }
  InPlaceWalk(InPlaceWalk const&) = delete;
  InPlaceWalk& operator=(InPlaceWalk const&) = delete;
  ~InPlaceWalk() {
    Walks& walks = walks_;
    walks.inPlace = outer;
    --walks.depth;
  }

  void takeCopy(EntityReactor* first) { copy.emplace(entity.notifieeList_, first); }

  /// A counted copy of the list, and the room it lives in.
  struct Copy {
    Copy(NotifieeList const& list, EntityReactor* first) : it(&list, storage, first) {}
    SnapshotIterator<NotifieeList>::Storage storage;
    SnapshotIterator<NotifieeList> it;
  };

  ObservedEntity const& entity;
  InPlaceWalk* outer;
  /// The reactor being told. Set before any hook runs.
  EntityReactor* current;
  std::optional<Copy> copy;
};

void ObservedEntity::copyForWalks() const {
  for (InPlaceWalk* walk = walks_.inPlace; walk; walk = walk->outer) {
    if (&walk->entity == this && !walk->copy) walk->takeCopy(walk->current);
  }
}

namespace {

/// Tells each reactor of a copy in turn, from the one it stands on.
template <class Hook, class... Key>
[[gnu::noinline]] void tellEach(SnapshotIterator<ListRaw<EntityReactor>>& it, AttributeId id,
                                Hook hook, Key... key) {
  for (bool more = !it.done(); more; more = it.advance()) {
    // One guard covers a run of hooks, and it has closed by the time a failure is reported.
    try {
      Expect const guard(Exception::anyException);
      do (it.current().*hook)(key...);
      while (it.advance());
      return;
    } catch (...) {
      it.current().onNotificationException(id);
    }
  }
}

}  // namespace

// Holding the only reactor costs less than watching the list: nobody else is left to tell. Out of
// the way of the longer walk, it saves and restores only the few registers that it needs.
template <class... Key>
void ObservedEntity::tellOnly(AttributeId id, Hook<Key...> hook, Key... key) const {
  WalkScope const scope;
  EntityReactor& only = *notifieeList_.head();
  // Never null, unlike a `Ptr`.
  struct Held {
    explicit Held(EntityReactor& held) : reactor(held) { reactor.referencesInc(); }
    Held(Held const&) = delete;
    Held& operator=(Held const&) = delete;
    ~Held() { reactor.referencesDec(); }
    EntityReactor& reactor;
  } const held(only);
  // It is being destroyed, and still listed until its last destructor.
  if (only.references() == 1) return;
  try {
    Expect const guard(Exception::anyException);
    (only.*hook)(key...);
  } catch (...) {
    only.onNotificationException(id);
  }
}

// Every change of an entity with several reactors runs this loop. Aligned, its speed does not hang
// on the size of what is linked before it: a shift of 48 bytes cost a changed scalar with 8
// reactors a tenth of its time.
template <class... Key>
[[gnu::aligned(64)]] void ObservedEntity::walk(AttributeId id, Hook<Key...> hook,
                                               Key... key) const {
  InPlaceWalk walk(*this);
  EntityReactor* next = notifieeList_.head();
  if (notifieeList_.count() > SnapshotIterator<NotifieeList>::inlineCapacity) [[unlikely]] {
    walk.takeCopy(next);
    tellEach(walk.copy->it, id, hook, key...);
    return;
  }
  // Nothing that a hook does can change the list or end a reactor still to be told without
  // making the walk take its copy first, so `next` is listed and alive while there is none.
  while (next) {
    try {
      Expect const guard(Exception::anyException);
      do {
        EntityReactor& reactor = *std::exchange(next, NotifieeList::next(*next));
        // It is being destroyed, and still listed until its last destructor.
        if (reactor.references() == 0) [[unlikely]]
          continue;
        walk.current = &reactor;
        (reactor.*hook)(key...);
        if (walk.copy) [[unlikely]]
          next = nullptr;
      } while (next);
    } catch (...) {
      walk.current->onNotificationException(id);
      if (walk.copy) next = nullptr;
    }
  }
  if (!walk.copy) [[likely]]
    return;
  // A copy taken on the way starts with the reactor that was being told, unless it has gone.
  SnapshotIterator<NotifieeList>& it = walk.copy->it;
  if (!it.done() && &it.current() == walk.current) it.advance();
  tellEach(it, id, hook, key...);
}

void ObservedEntity::walkLinks(AttributeId id, Hook<> hook) const {
  WalkScope const scope;
  SnapshotIterator<NotifieeList>::Storage storage;
  SnapshotIterator<NotifieeList> it(&notifieeList_, storage);
  for (; !it.done(); it.advance()) {
    PtrInterface::NotifieeConst const* const principal = it.current().kivRawReactor();
    if (!principal) continue;  // The reactor of an adapter that has gone.
    if (!principal->isStreamAdapter()) return;
    try {
      Expect const guard(Exception::anyException);
      (it.current().*hook)();
    } catch (...) {
      it.current().onNotificationException(id);
    }
  }
}

template void ObservedEntity::walk<>(AttributeId, Hook<>) const;
template void ObservedEntity::walk(AttributeId, Hook<AttributeId>, AttributeId) const;
template void ObservedEntity::walk(AttributeId, Hook<unsigned>, unsigned) const;
template void ObservedEntity::walk(AttributeId, Hook<String8>, String8) const;
template void ObservedEntity::walk(AttributeId, Hook<Name>, Name) const;
template void ObservedEntity::tellOnly<>(AttributeId, Hook<>) const;
template void ObservedEntity::tellOnly(AttributeId, Hook<AttributeId>, AttributeId) const;
template void ObservedEntity::tellOnly(AttributeId, Hook<unsigned>, unsigned) const;
template void ObservedEntity::tellOnly(AttributeId, Hook<String8>, String8) const;
template void ObservedEntity::tellOnly(AttributeId, Hook<Name>, Name) const;

void ObservedEntity::enlist(EntityReactor& reactor, bool first) const {
  reactorsChanging();
  if (first) {
    notifieeList_.pushFront(reactor);
  } else {
    notifieeList_.pushBack(reactor);
  }
}

void ObservedEntity::delist(EntityReactor const& reactor) const {
  reactorsChanging();
  notifieeList_.remove(reactor);
}

void ObservedEntity::zeroReferencesIs(bool /*zero*/) {
  notify(zeroReferencesAttrId, &EntityReactor::onZeroReferences);
}

ObservedEntity::~ObservedEntity() {
  while (EntityReactor* const reactor = notifieeList_.head()) {
    delist(*reactor);
    reactor->Entity::NotifieeConst::notifierIs(nullptr);
  }
}

}  // namespace Kiv
