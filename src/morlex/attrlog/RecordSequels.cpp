#include <morlex/attrlog/RecordSequels.h>
#include <morlex/model/PymGroupControllerStatusAttr.h>

namespace Hardware::Morlex::AttrLog {

void resendGroupPresence(Kiv::NboAttrLog::Adapter& member) {
  using Group = PymGroupControllerStatus::Attr;
  // The group that announced the member is the one that the peer's member points back at.
  if (Kiv::StreamAdapter* const group = member.ownerAdapter()) {
    group->oweWhole(Kiv::NboAttrLog::attributeBit(Group::ModulePresent::id) |
                     Kiv::NboAttrLog::attributeBit(Group::GenerationId::id));
  }
}

}  // namespace Hardware::Morlex::AttrLog
