#include <kiv/log/Demuxer.h>
#include <kiv/log/EntityAdapter.h>
#include <kiv/log/Resumption.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <unordered_set>

namespace Kiv::NboAttrLog {
namespace {

/// The ids that entities had on one fallen link, after their dormant adapters went.
struct FormerNames {
  std::uint64_t token;
  bool isUpstream;
  std::unordered_map<LoggedEntity const*, EntityId> ids;
  /// The entities in `ids` whose id there was this end's, for its own orphan.
  std::unordered_set<LoggedEntity const*> ownOrphans;
  /// By id, the presence of each entity in `ids`, which tells whether it is still the one.
  std::map<std::uint64_t, Ptr<LoggedEntity::Presence>> entities;

  /// The link's id names `entity` no more.
  void forget(LoggedEntity const& entity) {
    auto const id = ids.find(&entity);
    if (id == ids.end()) return;
    auto const kept = entities.find(id->second.value());
    if (kept != entities.end() && kept->second->entity() == &entity) entities.erase(kept);
    ids.erase(id);
    ownOrphans.erase(&entity);
  }
};

struct Registry {
  Registry() = default;
  Registry(Registry const&) = delete;
  Registry& operator=(Registry const&) = delete;
  ~Registry() {
    // What lingered for a lineage goes with it, and its death may reach the registry still.
    for (auto const& each : std::exchange(lineages, {})) {
      if (each) each->lettingGo();
    }
  }
  std::deque<Ptr<Lineage>> lineages;
  /// What the lineages that were let go of once empty stood for, as `Lineage::predecessors`, by
  /// their tokens and kinds; as many as the lineages kept. An empty lineage still names the
  /// links before it, which the peer's lineage, if it holds adapters, names too.
  std::deque<std::pair<std::pair<std::uint64_t, bool>, std::vector<std::uint64_t>>> emptied;
  std::map<std::uint64_t, Demuxer*> open;
  std::deque<std::pair<std::uint64_t, std::vector<String8>>> mountedRoots;
  std::map<std::uint64_t, std::uint64_t> counts;
  /// By nonce, the records of the link that were dropped for naming an id that this end had
  /// released, where there were any.
  std::map<std::uint64_t, std::vector<std::uint64_t>> dropped;
  /// By nonce, the ids that this end released on the link and whose releases the peer had not
  /// acknowledged when it fell, where there were any, and those that it came to owe since; with
  /// the set of them, so that letting go of many entities at once does not search the list for
  /// each.
  struct LostReleases {
    LostReleases() = default;
    explicit LostReleases(std::vector<EntityId> lost) : ids(std::move(lost)) {
      for (EntityId const each : ids) known.insert(each.value());
    }
    std::vector<EntityId> ids;
    std::unordered_set<std::uint64_t> known;
  };
  std::map<std::uint64_t, LostReleases> lostReleases;
  std::deque<std::uint64_t> countOrder;
  /// The ids that entities had on fallen links whose dormant adapters a new link took over, by
  /// lineage, the latest last; as many lineages as are kept.
  std::deque<FormerNames> names;
};

Registry& registry() {
  thread_local Registry each;
  return each;
}

}  // namespace

void Lineage::drop(StreamAdapter const& adapter) {
  if (kept_.erase(&adapter) == 0) return;
  std::erase_if(adapters_, [&](Ptr<StreamAdapter> const& each) { return each.get() == &adapter; });
}

void Lineage::lettingGo() {
  isLetGo_ = true;
  // The other adapters of its entities may have kept them for this lineage, and so may its own.
  for (auto const& each : std::vector(adapters_)) {
    each->lingeringEnds();
    each->keepsOfOrphansReconsidered();
    each->holdReconsidered();
  }
}

void Lineage::lingering(std::vector<Ptr<StreamAdapter>>& found) const {
  std::ranges::copy_if(adapters_, std::back_inserter(found),
                       [](Ptr<StreamAdapter> const& each) { return each->lingers(); });
}

bool Lineage::keeps(StreamAdapter const& adapter) const { return kept_.contains(&adapter); }

StreamAdapter* Lineage::formerOrphan(EntityId id) const {
  auto const found = std::ranges::find_if(adapters_, [&](Ptr<StreamAdapter> const& each) {
    return each->formerOrphanId() == id && each->loggedEntity();
  });
  return found == adapters_.end() ? nullptr : found->get();
}

StreamAdapter* Lineage::formerEntity(EntityId id) const {
  auto const found = std::ranges::find_if(adapters_, [&](Ptr<StreamAdapter> const& each) {
    return each->formerId() == id && each->loggedEntity() && isNamedByItsId(*each);
  });
  return found == adapters_.end() ? nullptr : found->get();
}

void Lineage::childIdIs(LoggedEntity const& entity, EntityId id) {
  childIds_[&entity] = id;
  children_[id.value()] = entity.presence();
}

EntityId Lineage::childIdOf(LoggedEntity const& entity) const {
  auto const found = childIds_.find(&entity);
  if (found == childIds_.end()) return {};
  // Another entity may have come to the place of one that died.
  auto const kept = children_.find(found->second.value());
  return kept != children_.end() && kept->second->entity() == &entity ? found->second : EntityId();
}

LoggedEntity* Lineage::childWithId(EntityId id) const {
  auto const found = children_.find(id.value());
  return found == children_.end() ? nullptr : found->second->entity();
}

bool Lineage::childGone(LoggedEntity const& entity) {
  auto const found = childIds_.find(&entity);
  if (found == childIds_.end()) return false;
  auto const kept = children_.find(found->second.value());
  if (kept != children_.end() && kept->second->entity() == &entity) children_.erase(kept);
  childIds_.erase(found);
  return true;
}

void Resumption::lineageIs(Ptr<Lineage> lineage) {
  auto& lineages = registry().lineages;
  lineages.push_back(std::move(lineage));
  // Taken out first: letting go of the adapters can run a host's code.
  Ptr<Lineage> const oldest =
      lineages.size() > mostLineages ? std::exchange(lineages.front(), {}) : nullptr;
  while (!lineages.empty() && !lineages.front()) lineages.pop_front();
  // Upstream, the count goes with the lineage: a mount that names the link then says that this end
  // knows it no more, and no peer takes the ids that the lineage kept, which the mount's records no
  // longer name, for children that are gone (`Demuxer::heldAnotherChild`).
  if (oldest && oldest->isUpstream()) {
    registry().counts.erase(oldest->token());
    registry().dropped.erase(oldest->token());
    registry().lostReleases.erase(oldest->token());
  }
  if (oldest) oldest->lettingGo();
}

namespace {

/// Keeps what `lineage`, which is empty and let go of, stood for.
void keepPredecessorsOf(Lineage const& lineage) {
  if (lineage.predecessors().empty()) return;
  auto& emptied = registry().emptied;
  emptied.emplace_back(std::pair{lineage.token(), lineage.isUpstream()}, lineage.predecessors());
  if (emptied.size() > Resumption::mostLineages) emptied.pop_front();
}

}  // namespace

void Resumption::forget(StreamAdapter& adapter) {
  // A write owed to the peer is owed on one link at a time. Where a new link took the entity over,
  // it took these notes with it, and what changes from now on is that link's to send; where the
  // entity has gone, nothing is owed. The adapter may outlive this while something else holds it,
  // and notes left on it would go again on a later link that knows the fallen link's count, over
  // what the peer has written since.
  adapter.notesHandedOver();
  auto& lineages = registry().lineages;
  // It may have kept its entity for the lineage; it reconsiders once the lineage is done with it.
  Ptr<StreamAdapter> kept;
  for (auto& each : lineages) {
    if (!each || each->token() != adapter.lineageToken()) continue;
    Ptr<Lineage> const lineage = each;
    if (auto const found = std::ranges::find_if(
            lineage->adapters(),
            [&](Ptr<StreamAdapter> const& one) { return one.get() == &adapter; });
        found != lineage->adapters().end()) {
      kept = *found;
    }
    if (LoggedEntity const* const entity = adapter.loggedEntity();
        entity && adapter.formerId().isValid() && lineage->keeps(adapter)) {
      bool const wasOwnOrphan = adapter.formerOrphanId().isValid() && !adapter.formerIdWasPeers();
      nameKept(*lineage, *entity, adapter.formerId(), wasOwnOrphan);
    }
    lineage->drop(adapter);
    if (lineage->isEmpty() && lineage->isSealed()) {
      keepPredecessorsOf(*lineage);
      each = nullptr;
    }
  }
  std::erase(lineages, nullptr);
  if (kept) kept->holdReconsidered();
}

namespace {

/// Calls `visit` for each dormant adapter of `entity` whose lineage `isNamed` names.
void forEachDormantNamed(LoggedEntity& entity,
                         std::function<bool(std::uint64_t token, bool isUpstream)> const& isNamed,
                         std::function<void(StreamAdapter&)> const& visit) {
  for (auto* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->has(StreamAdapter::dormant) &&
        isNamed(each->lineageToken(), !each->isKeptDownstream())) {
      visit(*each);
    }
  }
}

}  // namespace

void Resumption::ownerReleased(
    LoggedEntity& entity,
    std::function<bool(std::uint64_t token, bool isUpstream)> const& isNamed) {
  forEachDormantNamed(entity, isNamed, [](StreamAdapter& each) { each.ownerReleasedIs(); });
  for (FormerNames& each : registry().names) {
    if (isNamed(each.token, each.isUpstream)) each.forget(entity);
  }
  for (auto const& each : registry().lineages) {
    if (each && each->isUpstream() && isNamed(each->token(), true)) each->childGone(entity);
  }
}

void Resumption::entityGone(LoggedEntity const& entity) {
  for (FormerNames& each : registry().names) each.forget(entity);
  auto& lineages = registry().lineages;
  std::vector<Ptr<Lineage>> rootless;
  for (auto& each : lineages) {
    if (each && each->isRoot(entity) && !each->hasRootBesides(entity)) {
      rootless.push_back(each);
    }
    if (!each || !each->isUpstream() || !each->childGone(entity)) continue;
    if (each->isEmpty() && each->isSealed()) {
      keepPredecessorsOf(*each);
      each = nullptr;
    }
  }
  std::erase(lineages, nullptr);
  // Last: what lingered may die, and reach the registry.
  for (auto const& each : rootless) each->lettingGo();
}

void Resumption::releaseOwed(std::uint64_t token, EntityId id) {
  Registry& all = registry();
  // Without a count, the peer takes nothing that the link brought for held.
  if (!id.isValid() || !all.counts.contains(token)) return;
  Registry::LostReleases& lost = all.lostReleases[token];
  if (!lost.known.insert(id.value()).second) return;
  lost.ids.push_back(id);
  // A link that resumes the lineage, and has named its lost releases already, names this one.
  for (auto const& [nonce, demuxer] : all.open) demuxer->lostReleaseOwed(token, id);
}

void Resumption::releasesOwedBy(LoggedEntity const& entity) {
  for (auto const* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->has(StreamAdapter::dormant) && keptUpstream(*each)) {
      releaseOwed(each->lineageToken(), each->formerId());
    }
  }
  for (Lineage const* lineage : upstreamLineages()) {
    releaseOwed(lineage->token(), lineage->childIdOf(entity));
  }
  // A link that took a dormant adapter over may have fallen before the peer had what named the
  // entity on it, and the peer names it by the older id still.
  for (FormerName const& each : formerNamesOf(entity)) {
    if (each.isUpstream) releaseOwed(each.token, each.id);
  }
}

void Resumption::sealed(Lineage& lineage) {
  lineage.sealed();
  if (!lineage.isEmpty()) return;
  keepPredecessorsOf(lineage);
  std::erase_if(registry().lineages,
                [&](Ptr<Lineage> const& each) { return each.get() == &lineage; });
}

void Resumption::mountedRootsWere(std::uint64_t token, std::vector<String8> names) {
  auto& all = registry().mountedRoots;
  if (token == 0 || names.empty()) return;
  all.emplace_back(token, std::move(names));
  if (all.size() > mostLineages) all.pop_front();
}

std::vector<String8> Resumption::mountedRootsOn(std::uint64_t token) {
  for (auto const& [each, names] : registry().mountedRoots) {
    if (each == token) return names;
  }
  return {};
}

std::map<std::uint64_t, Demuxer*> const& Resumption::openDemuxers() { return registry().open; }

void Resumption::openIs(std::uint64_t nonce, Demuxer& demuxer) {
  registry().open[nonce] = &demuxer;
}

void Resumption::closedIs(std::uint64_t nonce, std::uint64_t received,
                          std::vector<std::uint64_t> dropped, std::vector<EntityId> lostReleases) {
  Registry& all = registry();
  all.open.erase(nonce);
  if (received == 0) return;
  all.counts[nonce] = received;
  // What the link leaves replaces whatever a link of the same nonce left before: the releases owed
  // once it has fallen add to these alone (`releaseOwed`).
  all.dropped.erase(nonce);
  all.lostReleases.erase(nonce);
  if (!dropped.empty()) all.dropped[nonce] = std::move(dropped);
  if (!lostReleases.empty())
    all.lostReleases[nonce] = Registry::LostReleases(std::move(lostReleases));
  all.countOrder.push_back(nonce);
  if (all.countOrder.size() > mostCounts) {
    all.counts.erase(all.countOrder.front());
    all.dropped.erase(all.countOrder.front());
    all.lostReleases.erase(all.countOrder.front());
    all.countOrder.pop_front();
  }
}

std::uint64_t Resumption::receivedOn(std::uint64_t token) {
  Registry const& all = registry();
  if (token == 0) return 0;
  if (auto const open = all.open.find(token); open != all.open.end()) {
    return open->second->out()->arbiter().covered();
  }
  auto const count = all.counts.find(token);
  return count == all.counts.end() ? 0 : count->second;
}

std::vector<std::uint64_t> Resumption::droppedOn(std::uint64_t token) {
  Registry const& all = registry();
  if (token == 0) return {};
  if (auto const open = all.open.find(token); open != all.open.end()) {
    return open->second->out()->arbiter().dropped();
  }
  auto const dropped = all.dropped.find(token);
  return dropped == all.dropped.end() ? std::vector<std::uint64_t>{} : dropped->second;
}

std::vector<EntityId> Resumption::lostReleasesOn(std::uint64_t token) {
  Registry const& all = registry();
  if (token == 0) return {};
  if (auto const open = all.open.find(token); open != all.open.end()) {
    return open->second->releasesNotAcknowledged();
  }
  auto const lost = all.lostReleases.find(token);
  return lost == all.lostReleases.end() ? std::vector<EntityId>{} : lost->second.ids;
}

bool Resumption::hasLineage(std::uint64_t token, bool isUpstream) {
  return std::ranges::any_of(registry().lineages,
                             [&](Ptr<Lineage> const& each) {
                               return each && each->token() == token &&
                                      each->isUpstream() == isUpstream;
                             }) ||
         std::ranges::any_of(registry().names, [&](FormerNames const& each) {
           return each.token == token && each.isUpstream == isUpstream;
         });
}

void Resumption::nameKept(Lineage const& lineage, LoggedEntity const& entity, EntityId id,
                          bool wasOwnOrphan) {
  auto& names = registry().names;
  auto found = std::ranges::find_if(names, [&](FormerNames const& each) {
    return each.token == lineage.token() && each.isUpstream == lineage.isUpstream();
  });
  if (found == names.end()) {
    if (names.size() >= mostLineages) names.pop_front();
    names.push_back({lineage.token(), lineage.isUpstream(), {}, {}, {}});
    found = std::prev(names.end());
  }
  found->ids[&entity] = id;
  if (wasOwnOrphan) {
    found->ownOrphans.insert(&entity);
  } else {
    found->ownOrphans.erase(&entity);
  }
  found->entities[id.value()] = entity.presence();
}

std::vector<Resumption::FormerName> Resumption::formerNamesOf(LoggedEntity const& entity) {
  std::vector<FormerName> named;
  auto const& names = registry().names;
  for (auto each = names.rbegin(); each != names.rend(); ++each) {
    auto const id = each->ids.find(&entity);
    if (id == each->ids.end()) continue;
    // Another entity may have come to the place of one that died.
    auto const kept = each->entities.find(id->second.value());
    if (kept != each->entities.end() && kept->second->entity() == &entity) {
      named.push_back(
          {each->token, each->isUpstream, id->second, each->ownOrphans.contains(&entity)});
    }
  }
  return named;
}

LoggedEntity* Resumption::formerlyNamed(std::uint64_t token, bool isUpstream, EntityId id) {
  for (FormerNames const& each : registry().names) {
    if (each.token != token || each.isUpstream != isUpstream) continue;
    auto const kept = each.entities.find(id.value());
    return kept == each.entities.end() ? nullptr : kept->second->entity();
  }
  return nullptr;
}

std::vector<std::uint64_t> Resumption::withPredecessors(std::vector<std::uint64_t> named,
                                                        bool isUpstream) {
  std::vector<std::uint64_t> all;
  for (std::uint64_t const token : named) {
    if (token == 0 || std::ranges::find(all, token) != all.end()) continue;
    // No more than the lineages that a thread keeps can still be held.
    if (all.size() >= mostLineages) break;
    all.push_back(token);
    auto const add = [&](std::vector<std::uint64_t> const& predecessors) {
      for (std::uint64_t const older : predecessors) {
        if (all.size() < mostLineages && std::ranges::find(all, older) == all.end()) {
          all.push_back(older);
        }
      }
    };
    for (auto const& lineage : registry().lineages) {
      if (lineage && lineage->token() == token && lineage->isUpstream() == isUpstream) {
        add(lineage->predecessors());
      }
    }
    for (auto const& [kind, predecessors] : registry().emptied) {
      if (kind == std::pair{token, isUpstream}) add(predecessors);
    }
  }
  return all;
}

std::map<std::uint64_t, std::uint64_t> Resumption::countsKnownBy(std::uint64_t token) {
  std::map<std::uint64_t, std::uint64_t> known;
  std::vector<std::uint64_t> asked{token};
  // No more than the lineages that a thread keeps can be asked.
  for (std::size_t next = 0; next < asked.size() && next < mostLineages; ++next) {
    for (auto const& lineage : registry().lineages) {
      if (!lineage || lineage->token() != asked[next] || lineage->isUpstream()) continue;
      for (auto const& [earlier, count] : lineage->counts()) {
        if (known.try_emplace(earlier, count).second) asked.push_back(earlier);
      }
    }
  }
  return known;
}

Ptr<StreamAdapter> Resumption::formerOrphan(std::uint64_t token, bool isUpstream, EntityId id) {
  for (auto const& lineage : registry().lineages) {
    if (lineage && lineage->token() == token && lineage->isUpstream() == isUpstream) {
      if (StreamAdapter* const found = lineage->formerOrphan(id)) return found;
    }
  }
  return nullptr;
}

std::vector<Lineage const*> Resumption::upstreamLineages() {
  // The latest first: a new link names the lineage of the link that fell last.
  std::vector<Lineage const*> upstream;
  auto const& lineages = registry().lineages;
  for (auto each = lineages.rbegin(); each != lineages.rend(); ++each) {
    if (*each && (*each)->isUpstream()) upstream.push_back(each->get());
  }
  return upstream;
}

LoggedEntity* Resumption::formerChildWithId(std::uint64_t token, EntityId id) {
  for (auto const& lineage : registry().lineages) {
    if (lineage && lineage->token() == token && lineage->isUpstream()) {
      if (LoggedEntity* const found = lineage->childWithId(id)) return found;
    }
  }
  return nullptr;
}

std::vector<std::uint64_t> Resumption::downstreamTokensThatMayNote() {
  // A write that the host makes once the new link has asked is noted by a dormant adapter whose
  // lineage kept no note before: whether the adapter may note one, not whether it has, decides.
  auto const mayNote = [](Ptr<StreamAdapter> const& adapter) {
    if (!adapter->has(StreamAdapter::readOnly)) return true;
    bool found = false;
    if (SlotNotes const* const notes = adapter->slotNotes()) {
      notes->forEachAbove(0, [&](AttributeId, MemberKey const*, std::uint64_t) { found = true; });
    }
    return found;
  };
  std::vector<std::uint64_t> tokens;
  auto const& lineages = registry().lineages;
  for (auto each = lineages.rbegin(); each != lineages.rend(); ++each) {
    if (*each && !(*each)->isUpstream() && std::ranges::any_of((*each)->adapters(), mayNote)) {
      tokens.push_back((*each)->token());
    }
  }
  return tokens;
}

std::vector<Ptr<StreamAdapter>> Resumption::dormantOf(std::uint64_t token) {
  for (auto const& lineage : registry().lineages) {
    if (lineage && lineage->token() == token && !lineage->isUpstream()) return lineage->adapters();
  }
  return {};
}

Ptr<StreamAdapter> Resumption::formerEntity(std::uint64_t token, bool isUpstream, EntityId id) {
  for (auto const& lineage : registry().lineages) {
    if (lineage && lineage->token() == token && lineage->isUpstream() == isUpstream) {
      if (StreamAdapter* const found = lineage->formerEntity(id)) return found;
    }
  }
  return nullptr;
}

bool Resumption::keepsAsRoot(StreamAdapter const& adapter) {
  LoggedEntity const* const entity = adapter.loggedEntity();
  return entity && std::ranges::any_of(registry().lineages, [&](Ptr<Lineage> const& each) {
           return each && each->token() == adapter.lineageToken() && each->keeps(adapter) &&
                  each->isRoot(*entity);
         });
}

bool Resumption::mayBeResumed(StreamAdapter const& adapter) {
  LoggedEntity const* const entity = adapter.loggedEntity();
  return entity && std::ranges::any_of(registry().lineages, [&](Ptr<Lineage> const& each) {
           return each && each->token() == adapter.lineageToken() && each->keeps(adapter) &&
                  !each->isRoot(*entity) && each->hasRootBesides(*entity);
         });
}

std::vector<Ptr<StreamAdapter>> Resumption::lingering() {
  std::vector<Ptr<StreamAdapter>> found;
  for (auto const& each : registry().lineages) {
    if (each) each->lingering(found);
  }
  return found;
}

std::vector<Ptr<StreamAdapter>> Resumption::owing() {
  std::vector<Ptr<StreamAdapter>> found;
  for (auto const& each : registry().lineages) {
    if (!each) continue;
    bool const isUpstream = each->isUpstream();
    std::ranges::copy_if(
        each->adapters(), std::back_inserter(found), [&](Ptr<StreamAdapter> const& adapter) {
          return (isUpstream && adapter->owesWholeOnResume()) || adapter->slotNotes() != nullptr;
        });
  }
  return found;
}

bool Resumption::keepsForANewLink(StreamAdapter const& adapter) {
  return std::ranges::any_of(registry().lineages, [&](Ptr<Lineage> const& each) {
    return each && !each->isLetGo() && each->token() == adapter.lineageToken() &&
           each->keeps(adapter);
  });
}

bool Resumption::isKept(StreamAdapter const& adapter) {
  return std::ranges::any_of(registry().lineages, [&](Ptr<Lineage> const& each) {
    return each && each->token() == adapter.lineageToken() && each->keeps(adapter);
  });
}

bool Resumption::keptUpstream(StreamAdapter const& adapter) {
  return std::ranges::any_of(registry().lineages, [&](Ptr<Lineage> const& each) {
    return each && each->isUpstream() && each->token() == adapter.lineageToken() &&
           each->keeps(adapter);
  });
}

std::uint64_t Resumption::tokenOf(LoggedEntity& entity) {
  for (auto const* each = entity.firstStreamAdapter(); each; each = each->nextOfEntity()) {
    if (each->has(StreamAdapter::dormant)) return each->lineageToken();
  }
  return 0;
}

}  // namespace Kiv::NboAttrLog
