#include <kiv/log/Demuxer.h>
#include <morlex/attrlog/RecordSequels.h>
#include <morlex/model/PymControllerStatus.h>
#include <morlex/model/PymGroupControllerStatus.h>
#include <morlex/model/PymGroupControllerStatusAttr.h>

namespace Hardware::Morlex::AttrLog {

namespace {

using Group = PymGroupControllerStatus::Attr;

/// Those of the group's values that hold a write of this end's that the peer, which arbitrates the
/// group, has not acknowledged.
Kiv::NboAttrLog::AttributeMask ourWritesIn(Kiv::StreamAdapter const& group) {
  Kiv::NboAttrLog::AttributeMask held = 0;
  for (Kiv::AttributeId const id : {Group::ModulePresent::id, Group::GenerationId::id}) {
    if (Kiv::NboAttrLog::isHeldOff(group, id)) held |= Kiv::NboAttrLog::attributeBit(id);
  }
  return held;
}

}  // namespace

void resendGroupPresence(Kiv::NboAttrLog::Adapter& member) {
  // A member's presence recomputes the group that it points back at, whether or not the group's
  // collection still holds it, so that group's values follow it. They follow from its members,
  // which each end recomputes as they change, in its own order, so the end that arbitrates the
  // group sends what it holds of it after each member's presence, written, applied or sent again
  // with the member, as part of the member or apart from the group: the peer's recomputation
  // follows each of them. The other end sends only what its recomputation changed, as any change,
  // and, after a presence that it applies, what it holds of each value of the group whose own
  // write, still unacknowledged, has just been recomputed over, so that the arbiter, which applies
  // that write, has what this end has. Only that value: another one that the presence recomputed
  // here is no write of this end's, but what the arbiter's record made of the arbiter's value,
  // which the arbiter's own values follow and this end applies; sent as ours, it would go over
  // what the arbiter recomputed since. Nor does it send what it held unchanged, which would undo a
  // write of the arbiter's that crossed it. The other takes what comes by the rule of two writers,
  // and recomputes nothing of it, so the exchange ends.
  Kiv::StreamAdapter* group = member.ownerAdapter();
  Kiv::Ptr<Kiv::NboAttrLog::Adapter> pointedAt;
  if (!group) {
    // A member that left the group, at one end or both, is on the link apart from it.
    auto const& entity = static_cast<PymControllerStatus const&>(*member.loggedEntity());
    if (PymGroupControllerStatus const* const pointed = entity.pymGroupControllerStatus()) {
      pointedAt = pointed->kivNboAttrLogSa(member.nboAttrLogOut());
      group = pointedAt.get();
    }
  }
  if (!group) return;
  Kiv::NboAttrLog::Demuxer const* const demuxer = member.streamDemuxer();
  bool const applies = demuxer && demuxer->isApplying() && !demuxer->hostIsReacting();
  if (!group->hasUnifiedEntityId()) {
    group->oweWhole(Kiv::NboAttrLog::attributeBit(Group::ModulePresent::id) |
                    Kiv::NboAttrLog::attributeBit(Group::GenerationId::id));
    return;
  }
  if (!applies) return;
  if (Kiv::NboAttrLog::AttributeMask const ours = ourWritesIn(*group)) group->oweWhole(ours);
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
