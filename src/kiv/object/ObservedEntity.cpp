#include <kiv/containers/Exception.h>
#include <kiv/containers/Scoped.h>
#include <kiv/containers/SnapshotIterator.h>
#include <kiv/object/ObservedEntity.h>

namespace Kiv {

constinit thread_local unsigned ObservedEntity::walksUnderWay_ = 0;

/// The depth as a place that is stepped: true steps into a walk, and false out of it.
struct ObservedEntity::WalkStep {
  using Value = bool;
  void set(bool in) const { in ? ++walksUnderWay_ : --walksUnderWay_; }
};

struct ObservedEntity::WalkScope : Scoped<WalkStep, false> {
  WalkScope() : Scoped({}, true) {}
};

// Every change runs this loop. Aligned, its speed does not hang on the size of what is linked
// before it: a shift of 48 bytes cost a changed scalar with 8 reactors a tenth of its time.
template <class... Key>
[[gnu::aligned(64)]] void ObservedEntity::walk(AttributeId id, Hook<Key...> hook,
                                               Key... key) const {
  WalkScope const scope;
  if (notifieeList_.count() == 1) [[likely]] {
    // Most entities have one reactor, their link's or a host's, and holding it is the whole copy.
    EntityReactor& only = *notifieeList_.head();
    only.referencesInc();
    Ptr<EntityReactor> const held = Ptr<EntityReactor>::adopt(&only);
    // It is being destroyed, and still listed until its last destructor.
    if (only.references() == 1) return;
    try {
      Expect const guard(Exception::anyException);
      (only.*hook)(key...);
    } catch (...) {
      only.onNotificationException(id);
    }
    return;
  }
  SnapshotIterator<NotifieeList>::Storage storage;
  SnapshotIterator<NotifieeList> it(&notifieeList_, storage);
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

void ObservedEntity::zeroReferencesIs(bool /*zero*/) {
  notify(zeroReferencesAttrId, &EntityReactor::onZeroReferences);
}

ObservedEntity::~ObservedEntity() {
  while (EntityReactor* const reactor = notifieeList_.head()) {
    notifieeList_.remove(*reactor);
    reactor->Entity::NotifieeConst::notifierIs(nullptr);
  }
}

}  // namespace Kiv
