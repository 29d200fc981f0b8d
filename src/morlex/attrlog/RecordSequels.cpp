#include <morlex/attrlog/RecordSequels.h>
#include <morlex/model/PymGroupControllerStatusAttr.h>

namespace Hardware::Morlex::AttrLog {

void resendGroupPresence(Kiv::NboAttrLog::Adapter& member) {
  using Group = PymGroupControllerStatus::Attr;
  // The group that announced the member is the one that the peer's member points back at.
  // They are copies: the receiver keeps its own if it wrote them itself.
  if (Kiv::StreamAdapter* const group = member.ownerAdapter()) {
    group->oweCopies(Kiv::NboAttrLog::attributeBit(Group::ModulePresent::id) |
                     Kiv::NboAttrLog::attributeBit(Group::GenerationId::id));
  }
}

}  // namespace Hardware::Morlex::AttrLog
