// Keeps a group's `modulePresent` equal to the OR of its members'.
#pragma once

#include <kiv/containers/U1.h>

namespace Hardware::Morlex {

class PymControllerStatus;

namespace Model {

/// Stores the member's presence without counting a change or telling the member's reactors, but
/// its links. If the group's presence is then out of date, sets it and raises the group's
/// `generationId`.
void assignMemberPresence(PymControllerStatus& member, U1 present);

}  // namespace Model
}  // namespace Hardware::Morlex
