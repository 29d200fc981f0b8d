// Attaching reactors, and keeping a record of what they hear.
#pragma once

#include <kiv/object/Reactor.h>

#include <string>
#include <utility>
#include <vector>

namespace Support {

using Log = std::vector<std::string>;

/// A new reactor that is registered with `entity`.
template <class Reactor, class Entity, class... Arguments>
Kiv::Ptr<Reactor> attach(Kiv::Ptr<Entity> const& entity, Arguments&&... arguments) {
  auto reactor = Kiv::make<Reactor>(std::forward<Arguments>(arguments)...);
  reactor->isRegisteredNotifieeIs(true);
  reactor->notifierIs(entity);
  return reactor;
}

/// What was logged since the last call.
inline Log take(Log& log) { return std::exchange(log, {}); }

}  // namespace Support
