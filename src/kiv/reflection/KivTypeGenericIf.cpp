// How a type object makes wrappers, unless its class knows better.
#include <kiv/reflection/GenericIfEntity.h>

namespace Kiv {

// The object's own type makes the wrapper, not the type this is called on, so an object reached
// through a base type still gets its full wrapper. Null gives no wrapper at all, not an empty one.
Ptr<GenericIf> KivType::genericIf(PtrInterface* object, bool isConst) {
  return object ? object->fwkType()->genericIf_(object, isConst) : nullptr;
}

Ptr<GenericIf> KivType::genericIf(void const* /*value*/, bool /*isConst*/) const {
  throw OpNotSupportedException(name().charPtr(), "being copied");
}

Ptr<GenericIf> KivType::genericIf(GenericIf const* /*arguments*/, bool /*isConst*/) const {
  throw OpNotSupportedException(name().charPtr(), "construction from an argument list");
}

Ptr<GenericIf> KivType::genericIf(String8 const& /*text*/, bool /*isConst*/) const {
  throw OpNotSupportedException(name().charPtr(), "being read from a text");
}

// Without this overload a string literal would convert to `void const*` and be taken for the
// address of a value.
Ptr<GenericIf> KivType::genericIf(char const* text, bool isConst) const {
  return genericIf(String8(text), isConst);
}

Ptr<GenericIf> KivType::genericIf_(PtrInterface* object, bool isConst) const {
  // An entity is a `PtrInterface` too, so the narrower test comes first. In the other order it
  // would get the wrapper without attributes.
  if (isA(Entity::_fwkType())) return make<GenericIfEntity>(this, object, isConst);
  if (isA(PtrInterface::_fwkType())) return make<GenericIfPtrInterface>(this, object, isConst);
  throw OpNotSupportedException(name().charPtr(), "wrapping an object");
}

}  // namespace Kiv
