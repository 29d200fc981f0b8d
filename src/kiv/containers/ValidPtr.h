// A counted reference that is known not to be null.
#pragma once

#include <kiv/containers/Exception.h>
#include <kiv/containers/Ptr.h>

namespace Kiv {

template <class T>
class ValidPtr : public Ptr<T> {
 public:
  /// Raises a `RangeException` if `object` is null.
  ValidPtr(Ptr<T> const& object) : Ptr<T>(object) {
    if (!object) throwRangeException("null ValidPtr");
  }

  // Copied even from a temporary: a move would leave a null one behind.
  ValidPtr(ValidPtr const&) = default;
  ValidPtr& operator=(ValidPtr const&) = default;

 private:
  using Ptr<T>::ptrAssign;
  using Ptr<T>::release;
};

}  // namespace Kiv
