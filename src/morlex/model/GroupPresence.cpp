#include <morlex/model/GroupPresence.h>
#include <morlex/model/PymControllerStatusAttr.h>
#include <morlex/model/PymGroupControllerStatus.h>

namespace Hardware::Morlex::Model {

void assignMemberPresence(PymControllerStatus& member, U1 present) {
  using Attr = PymControllerStatus::Attr;
  bool const changed = member.*Attr::ModulePresent::field != present;
  member.*Attr::ModulePresent::field = present;
  // The member's own reactors are not told, but its links are, so that no mirror goes stale.
  if (changed) {
    member.notifyLinks(Attr::ModulePresent::id,
                       &PymControllerStatus::NotifieeConst::onModulePresent);
  }

  // The group's reactors may drop the member, the group, or the tie between them, so both are held
  // and the back-pointer is followed once. Each use of the group still counts as a read of it.
  Kiv::Ptr<PymGroupControllerStatus> const held(member.*Attr::PymGroupControllerStatus::field);
  if (!held) return;
  Kiv::Ptr<PymControllerStatus> const alive = &member;
  auto const group = [&]() -> PymGroupControllerStatus& {
    member.countAccess();
    return *held;
  };

  U1 anyPresent;
  for (auto const& each : group().pymControllerStatusColl()) {
    anyPresent = anyPresent.value() | each->modulePresent().value();
  }
  if (group().modulePresent() == anyPresent) return;
  group().modulePresentIs(anyPresent);
  group().generationIdInc(1);
}

}  // namespace Hardware::Morlex::Model
