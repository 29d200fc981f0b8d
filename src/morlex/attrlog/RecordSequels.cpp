#include <morlex/attrlog/RecordSequels.h>
#include <morlex/model/PymGroupControllerStatusAttr.h>

namespace Hardware::Morlex::AttrLog {

void resendGroupPresence(Kiv::NboAttrLog::Adapter& member) {
  using Group = PymGroupControllerStatus::Attr;
  // The group that announced the member is the one that the peer's member points back at. Its
  // values follow from its members, which both ends recompute as they change, in their own order:
  // the end that arbitrates the group sends what it computed, after a member's presence that it
  // wrote or received, and the other end takes it.
  Kiv::StreamAdapter* const group = member.ownerAdapter();
  if (group && !group->hasUnifiedEntityId()) {
    group->oweWhole(Kiv::NboAttrLog::attributeBit(Group::ModulePresent::id) |
                    Kiv::NboAttrLog::attributeBit(Group::GenerationId::id));
  }
}

}  // namespace Hardware::Morlex::AttrLog
