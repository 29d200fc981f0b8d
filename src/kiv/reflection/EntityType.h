// The type object of an entity class.
#pragma once

#include <kiv/reflection/GenericIf.h>
#include <kiv/reflection/Parse.h>

#pragma GCC visibility push(hidden)
namespace Kiv {

/// Adds the reading of references to `Base`, which is `KivType` or derives from it.
template <class T, class Base = KivType>
class EntityType : public Base {
 public:
  using Base::Base;

  using Base::genericIf;
  Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const override {
    return this->genericIf_(strepToValue<Ptr<T>>(text).get(), isConst);
  }
};

}  // namespace Kiv
#pragma GCC visibility pop
