#include <kiv/log/Demuxer.h>
#include <morlex/attrlog/RecordSequels.h>
#include <morlex/model/PymControllerStatus.h>
#include <morlex/model/PymGroupControllerStatus.h>
#include <morlex/model/PymGroupControllerStatusAttr.h>

#include <utility>

namespace Hardware::Morlex::AttrLog {

namespace {

using Group = PymGroupControllerStatus::Attr;

/// The adapter of the group that a member's presence recomputes, on the member's link: the one
/// that it is part of there, or, where it is on the link apart from it, the one that it points back
/// at. Null where the group is not on the link.
Kiv::Ptr<Kiv::StreamAdapter> groupOf(Kiv::NboAttrLog::Adapter& member) {
  if (Kiv::StreamAdapter* const owner = member.ownerAdapter()) return owner;
  // A member that left the group, at one end or both, is on the link apart from it.
  auto const& entity = static_cast<PymControllerStatus const&>(*member.loggedEntity());
  PymGroupControllerStatus const* const pointed = entity.pymGroupControllerStatus();
  if (!pointed) return nullptr;
  return pointed->kivNboAttrLogSa(member.nboAttrLogOut());
}

/// Whether the member's presence is being applied as it arrived, and not written by this end's
/// host, which may react to a record too.
bool applies(Kiv::NboAttrLog::Adapter const& member) {
  Kiv::NboAttrLog::Demuxer const* const demuxer = member.streamDemuxer();
  return demuxer && demuxer->isApplying() && !demuxer->hostIsReacting();
}

/// The group's values that hold a write of this end's that the peer, which arbitrates the group,
/// has not acknowledged, as they stood before a presence that arrived recomputed them. A presence
/// is applied within one record, and nothing applies another record before it is done, so one is
/// kept at a time; it names the member's adapter that applies it, since the presence also goes on
/// to the member's other links as a change, and their own sequels run before the applying one's.
struct OwnWrites {
  Kiv::NboAttrLog::Adapter const* member = nullptr;
  Kiv::StreamAdapter const* group = nullptr;
  Kiv::NboAttrLog::AttributeMask held = 0;
  U1 present;
  unsigned generation = 0;
};
thread_local OwnWrites kept;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

Kiv::NboAttrLog::AttributeMask ourWritesIn(Kiv::StreamAdapter const& group) {
  Kiv::NboAttrLog::AttributeMask held = 0;
  for (Kiv::AttributeId const id : {Group::ModulePresent::id, Group::GenerationId::id}) {
    if (Kiv::NboAttrLog::isHeldOff(group, id)) held |= Kiv::NboAttrLog::attributeBit(id);
  }
  return held;
}

bool holds(Kiv::NboAttrLog::AttributeMask mask, Kiv::AttributeId id) {
  return (mask & Kiv::NboAttrLog::attributeBit(id)) != 0;
}

}  // namespace

void keepOwnGroupWrites(Kiv::NboAttrLog::Adapter& member) {
  kept = {};
  if (!applies(member)) return;
  Kiv::Ptr<Kiv::StreamAdapter> const group = groupOf(member);
  if (!group || !group->hasUnifiedEntityId()) return;
  Kiv::NboAttrLog::AttributeMask const held = ourWritesIn(*group);
  if (held == 0) return;
  auto const& entity = static_cast<PymGroupControllerStatus const&>(*group->loggedEntity());
  kept = {&member, group.get(), held, entity.modulePresent(), entity.generationId()};
}

void resendGroupPresence(Kiv::NboAttrLog::Adapter& member) {
  // A member's presence recomputes the group that it points back at, whether or not the group's
  // collection still holds it, so that group's values follow it. They follow from its members,
  // which each end recomputes as they change, in its own order, so the end that arbitrates the
  // group sends what it holds of it after each member's presence, written, applied or sent again
  // with the member, as part of the member or apart from the group: the peer's recomputation
  // follows each of them. The other end sends only what its recomputation changed, as any change.
  // A presence that it applies sends nothing: what it recomputed of it is what the arbiter's
  // record made of the arbiter's values, which the arbiter's own values follow. Where such a value
  // holds a write of this end's that the arbiter has not acknowledged, the presence crossed that
  // write, as do the arbiter's values after it, which this end holds off: the arbiter applies the
  // write after its own, so this end keeps it, and both end at the write. Sent as ours instead,
  // the recomputed value would go over the write that it crossed. Nor does the arbiter's end send
  // what it held unchanged, which would undo a write of the peer's that crossed it. The other
  // takes what comes by the rule of two writers, and recomputes nothing of it, so the exchange
  // ends.
  Kiv::Ptr<Kiv::StreamAdapter> const group = groupOf(member);
  OwnWrites const own = kept.member == &member ? std::exchange(kept, {}) : OwnWrites{};
  if (!group) return;
  if (!group->hasUnifiedEntityId()) {
    group->oweWhole(Kiv::NboAttrLog::attributeBit(Group::ModulePresent::id) |
                    Kiv::NboAttrLog::attributeBit(Group::GenerationId::id));
    return;
  }
  if (!applies(member) || own.group != group.get()) return;
  // Put back what the recomputation wrote over, as the held-off record of the arbiter's would have
  // been: a change that arrived, which goes to no link as this end's.
  auto& entity = static_cast<PymGroupControllerStatus&>(*group->loggedEntity());
  Kiv::NboAttrLog::ReceivedChange const received(*group);
  if (holds(own.held, Group::ModulePresent::id) && entity.modulePresent() != own.present) {
    entity.modulePresentIs(own.present);
  }
  if (holds(own.held, Group::GenerationId::id) && entity.generationId() != own.generation) {
    entity.generationIdIs(own.generation);
  }
}

bool recomputesGroupPresence(Kiv::NboAttrLog::Adapter& member) {
  // Setting a member's presence recomputes its group even where the presence stays as it was, and
  // so does receiving one where the peer alone writes. Where both ends write, a presence that
  // changes nothing here is no write of anyone's, while a host's write of the group's values may
  // be on its way at either end: recomputing from nothing new would undo that write here, and the
  // arbiter's values that follow would undo it at both ends. So it recomputes nothing there.
  bool const bothWrite =
      member.has(Kiv::StreamAdapter::sharedWriting) && !member.has(Kiv::StreamAdapter::readOnly);
  return !bothWrite;
}

}  // namespace Hardware::Morlex::AttrLog
