// The mark on the changes that applying a received copy makes, which go to other links as copies.
#pragma once

#include <kiv/containers/Scoped.h>
#include <kiv/object/ObservedEntity.h>

namespace Kiv::NboAttrLog {

/// While a received copy of a value is applied, the change that it makes goes to other links as a
/// copy too: the end that relays it did not write it. What a host's reactor does in answer is its
/// own change.
class CopyScope : Scoped<unsigned*> {
 public:
  /// Does nothing unless `isCopy`: an original touches neither the depth nor the walk.
  explicit CopyScope(bool isCopy)
      : Scoped(isCopy ? &depth() : nullptr, isCopy ? ObservedEntity::walkDepth() + 1 : 0) {}

  /// Whether the change being made is the copy's own, and not a reactor's answer to it.
  static bool isRelaying();

 private:
  /// The thread's depth of copies, which the guard sets.
  static unsigned& depth();
};

}  // namespace Kiv::NboAttrLog
