#include <kiv/log/AttrCodec.h>
#include <kiv/log/Bounds.h>
#include <kiv/log/LinkRecords.h>
#include <kiv/log/Mounts.h>
#include <kiv/log/Resumption.h>

#include <algorithm>
#include <utility>

namespace Kiv::NboAttrLog {

using Bounds::longestName;
using Bounds::mostWaitingRequests;

void Mounts::add(Roots& roots, String8 const& name, Ptr<Entity> const& entity,
                 Access access) const {
  Ptr<LoggedEntity> logged = dynamicPtrCast<LoggedEntity>(entity);
  if (!logged) throwRangeException("a root must be an entity that has an attribute-log interface");
  if (name.length() > longestName) {
    throw RangeException(format("a root's name may have %zu bytes at most", longestName));
  }
  if (roots.contains(name)) throwNameInUseException("the link already has a root named " + name);
  if (demuxer_.demuxState() != Demuxer::stateClosed) roots[name] = {std::move(logged), access};
}

void Mounts::publish(String8 const& name, Ptr<Entity> const& entity, Access access) {
  add(published_, name, entity, access);
  demuxer_.out()->arbiter().upstreamIs();
  if (requested_.contains(name)) {
    granted_.push_back(name);
    --waitingRequests_;
  }
}

void Mounts::mirror(String8 const& name, Ptr<Entity> const& entity) {
  add(mirrored_, name, entity, Access::readWrite);
  // A link that has closed takes no root, as `add` says; its error tells why.
  if (!mirrored_.contains(name)) return;
  demuxer_.rootAwaitedIs(*mirrored_.at(name).entity, true);
  demuxer_.out()->arbiter().downstreamIs();
  isComplete_[name] = false;
  unasked_.push_back(name);
}

void Mounts::work() {
  if (!unasked_.empty() && !countsAsked_) askCounts();
  for (String8 const& name : unasked_) {
    bool const moreFollow = &name != &unasked_.back();
    Root& root = mirrored_.at(name);
    root.token = Resumption::tokenOf(*root.entity);
    lineageNamed(root.token, true);
    LinkRecords::writeMountRequest(demuxer_.out(), name, moreFollow, root.token);
  }
  unasked_.clear();
  if (moreRequestsFollow_) return;
  for (String8 const& name : std::exchange(granted_, {})) mount(name, published_.at(name));
}

void Mounts::mount(String8 const& name, Root& root) {
  Adapter::Kiv_BitSet flags = Adapter::weakNotifier;
  if (root.access == Access::readWrite) {
    demuxer_.acceptOrphans();
    demuxer_.sharedWritingIs();
    flags.set(Adapter::sharedWriting);
  } else {
    flags.set(Adapter::readOnlyProxy);
  }

  demuxer_.prepareToAnnounce(*root.entity, Adapter::Role::root);
  auto const adapter =
      root.entity->kivNboAttrLogSaIs(flags, Adapter::defaultBaseArg, demuxer_.out(), nullptr);
  adapter->kivOnInit();
  std::uint64_t const token = requested_.at(name);
  std::uint64_t const received = Resumption::receivedOn(token);
  // What the count covers and this end dropped goes first: the mount resumes the link.
  writeDroppedOn(token, received);
  LinkRecords::writeMount(demuxer_.out(), name, TypeId{adapter->schema().typeName},
                          adapter->entityId(), received, root.access == Access::readWrite);
  adapter->announcedAs(Adapter::Role::root);
  demuxer_.beginTransfer(*adapter);
  root.isMounted = true;
  awaitRootsThePeerHadMounted();
  demuxer_.lingeringTakenOver();
}

void Mounts::writeDroppedOn(std::uint64_t token, std::uint64_t received) const {
  if (received == 0) return;
  // A release that this end comes to owe there from now on goes on this link as it comes.
  demuxer_.lostReleasesNamed(token);
  for (std::uint64_t const number : Resumption::droppedOn(token)) {
    LinkRecords::writeDropped(demuxer_.out(), token, number);
  }
  // So do the releases that the peer's acknowledgement there did not cover: as with a write, what
  // the peer's count does not cover may not have arrived.
  for (EntityId const id : Resumption::lostReleasesOn(token)) {
    LinkRecords::writeLostRelease(demuxer_.out(), token, id);
  }
}

void Mounts::askCounts() {
  countsAsked_ = true;
  for (std::uint64_t const token : Resumption::downstreamTokensThatMayNote()) {
    demuxer_.countAsked(token);
    LinkRecords::writeCountRequest(demuxer_.out(), token);
  }
}

void Mounts::receiveCountRequest(In& in) {
  std::uint64_t const token = in.nextU64();
  in.expectRemaining(0);
  // The asker keeps as many fallen links as a thread does, and asks once for each.
  if (++countRequests_ > Resumption::mostLineages) {
    throwInternalException(format("more than %zu requests for counts", Resumption::mostLineages));
  }
  std::uint64_t const received = Resumption::receivedOn(token);
  writeDroppedOn(token, received);
  LinkRecords::writeCount(demuxer_.out(), token, received);
}

void Mounts::awaitRootsThePeerHadMounted() {
  // What the peer mirrored of ours on a link that this one resumes, and has not asked for again:
  // what lies there waits for it rather than come as an orphan, which the peer would make anew.
  std::vector<Entity const*> awaited;
  for (std::uint64_t const token : peersLineages_) {
    for (String8 const& name : Resumption::mountedRootsOn(token)) {
      auto const published = published_.find(name);
      if (published == published_.end() || published->second.isMounted) continue;
      Entity const* const entity = published->second.entity.get();
      if (std::ranges::find(awaited, entity) == awaited.end()) awaited.push_back(entity);
    }
  }
  demuxer_.rootsThePeerHadMountedAre(std::move(awaited));
}

std::vector<String8> Mounts::mountedPublished() const {
  std::vector<String8> names;
  for (auto const& [name, root] : published_) {
    if (root.isMounted) names.push_back(name);
  }
  return names;
}

void Mounts::syncModeReceived(EntityId id) {
  for (auto const& [name, root] : mirrored_) {
    auto const adapter = root.isMounted ? root.entity->kivNboAttrLogSa(demuxer_.out()) : nullptr;
    if (!adapter || adapter->entityId() != id) continue;
    bool const isComplete = adapter->syncMode() == StreamAdapter::syncModeInSync;
    if (std::exchange(isComplete_[name], isComplete) == isComplete || !isComplete) return;
    demuxer_.transferIsIn();
    // Either may change while a reactor runs.
    String8 const completed = name;
    auto const notifiees = notifiees_;
    for (auto const& notifiee : notifiees) notifiee->onComplete(completed);
    return;
  }
}

bool Mounts::isComplete(String8 const& name) const {
  auto const entry = isComplete_.find(name);
  if (entry == isComplete_.end()) throw RangeException("the link mirrors nothing named " + name);
  return entry->second;
}

void Mounts::notifieeIs(Ptr<Link::Notifiee> const& notifiee) {
  if (notifiee && std::ranges::find(notifiees_, notifiee) == notifiees_.end()) {
    notifiees_.push_back(notifiee);
  }
}

void Mounts::notifieeDel(Ptr<Link::Notifiee> const& notifiee) { std::erase(notifiees_, notifiee); }

void Mounts::receiveRequest(In& in) {
  String8 const name = in.nextString();
  bool const moreFollow = in.nextbool();
  std::uint64_t const token = in.nextU64();
  in.expectRemaining(0);
  // A request waits for good for a name that is not published, so what the peer may leave waiting
  // is bounded: a peer that may only read could otherwise make this end hold without end.
  if (name.length() > longestName) {
    throwInternalException(format("a request for a name of %u bytes, where a name has %zu at most",
                                  name.length(), longestName));
  }
  bool const isPublished = published_.contains(name);
  if (!isPublished && !requested_.contains(name) && waitingRequests_ == mostWaitingRequests) {
    // The bound comes first: a goodbye is cut short, and the name may be long.
    throwInternalException(format("%zu requests wait already for names that this end does not "
                                  "publish, the most that may, and another came for ",
                                  mostWaitingRequests) +
                           name);
  }
  if (!requested_.try_emplace(name, token).second) {
    throwInternalException("a second request for " + name);
  }
  lineageNamed(token, false);
  awaitRootsThePeerHadMounted();
  moreRequestsFollow_ = moreFollow;
  if (isPublished) {
    granted_.push_back(name);
  } else {
    ++waitingRequests_;
  }
  // At once, so that the records behind this one find the roots mounted.
  work();
}

bool Mounts::ourRequestNamed(std::uint64_t token) const {
  return standsForNamed(token, ourLineages_, false);
}

bool Mounts::peersRequestNamed(std::uint64_t token) const {
  return standsForNamed(token, peersLineages_, true);
}

bool Mounts::standsForNamed(std::uint64_t token, std::vector<std::uint64_t> const& named,
                            bool isUpstream) {
  return Resumption::standsForNamed(token, isUpstream, [&](std::uint64_t each) {
    return std::ranges::find(named, each) != named.end();
  });
}

std::vector<std::uint64_t> Mounts::namedLineages(bool ours) const {
  return ours ? ourLineages_ : peersLineages_;
}

void Mounts::lineageNamed(std::uint64_t token, bool ours) {
  // Taken as the request goes or comes: a lineage that the new link takes over is let go of once
  // it is empty, and with it what it stood for. Ours we kept as the downstream end; the peer's
  // requests name what we kept upstream.
  std::vector<std::uint64_t>& named = ours ? ourLineages_ : peersLineages_;
  for (std::uint64_t const each : Resumption::withPredecessors({token}, !ours)) {
    if (std::ranges::find(named, each) == named.end()) named.push_back(each);
    demuxer_.lineageNamed(each);
  }
}

void Mounts::receiveMount(In& in) {
  String8 const name = in.nextString();
  String8 const typeName = in.nextString();
  EntityId const id = in.nextEntityId();
  std::uint64_t const received = in.nextU64();
  bool const mayWrite = in.nextbool();
  in.expectRemaining(0);

  auto const entry = mirrored_.find(name);
  if (entry == mirrored_.end() || entry->second.isMounted) {
    throwInternalException("a mount of " + name + " that was not asked for");
  }
  LoggedEntity& entity = *entry->second.entity;
  if (typeName != entity.kivLogSchema().typeName) {
    throw AttrLogEntityException("the mount of " + name + " is of the wrong type: the peer has a " +
                                 typeName + ", but " + entity.fullName() + " is a " +
                                 entity.kivLogSchema().typeName);
  }
  if (entity.kivNboAttrLogSa(demuxer_.out())) {
    throw AttrLogEntityException(entity.fullName() + " is on this link already, in another place");
  }

  demuxer_.rootAwaitedIs(entity, false);
  // Before the root takes its id: what this end sends again goes before anything new.
  if (entry->second.token != 0) {
    demuxer_.resumeIs(entry->second.token, received);
    // The link that fell may not have taken over all that the links before it kept, and their
    // counts came on it.
    auto const earlier = Resumption::countsKnownBy(entry->second.token);
    for (auto const& [each, count] : earlier) demuxer_.resumeAlsoIs(each, count);
    demuxer_.resumeWhatCameFirst(entry->second.token);
    for (auto const& [each, count] : earlier) demuxer_.resumeWhatCameFirst(each);
  }
  // A mirror that the peer lets this end read alone refuses the host's changes itself, before they
  // go out. Its children and what the peer announces as orphans follow suit.
  Adapter::Kiv_BitSet flags = Adapter::weakNotifier | Adapter::sharedWriting;
  if (mayWrite) {
    demuxer_.sharedWritingIs();
  } else {
    flags.set(Adapter::readOnly);
  }
  auto const adapter =
      entity.kivNboAttrLogSaIs(flags, Adapter::defaultBaseArg, demuxer_.out(), nullptr);
  adapter->doEntityIdIs(id, &demuxer_, true);
  adapter->announcedAs(Adapter::Role::root);
  entry->second.isMounted = true;
  demuxer_.acceptOrphans();
  demuxer_.lingeringTakenOver();
}

void Mounts::clear() {
  unasked_.clear();
  requested_.clear();
  waitingRequests_ = 0;
  ourLineages_.clear();
  countsAsked_ = false;
  countRequests_ = 0;
  peersLineages_.clear();
  granted_.clear();
  // Taken out first: a root's death can run a host's code.
  Roots const published = std::exchange(published_, {});
  Roots const mirrored = std::exchange(mirrored_, {});
}

}  // namespace Kiv::NboAttrLog
