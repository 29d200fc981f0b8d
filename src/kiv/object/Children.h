// A collection of entities that have its owner as their parent.
#pragma once

#include <kiv/containers/HashMap.h>
#include <kiv/object/Entity.h>

namespace Kiv {

template <class Child>
class Children : public HashMap<Child, Name, Child> {
 public:
  /// A child that outlives the collection must not point at its dead parent.
  ~Children() {
    for (auto const& child : *this) child->parentIs(nullptr);
  }
};

}  // namespace Kiv
