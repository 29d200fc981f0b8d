// Into and out of wrappers, for code that knows the C++ type of a value.
#pragma once

#include <kiv/containers/U1.h>
#include <kiv/introspection/TypeOf.h>
#include <kiv/reflection/GenericIf.h>

namespace Kiv {

/// A wrapper of a copy of `value`.
template <class Value>
Ptr<GenericIf> wrap(Value const& value, bool isConst = false) {
  return typeOf<Value>()->genericIf(static_cast<void const*>(&value), isConst);
}

// The commonest values are wrapped in one call.
template <>
Ptr<GenericIf> wrap(bool const& value, bool isConst);
template <>
Ptr<GenericIf> wrap(unsigned int const& value, bool isConst);
template <>
Ptr<GenericIf> wrap(U1 const& value, bool isConst);

/// A wrapper of `object` itself; null for null.
template <class T>
Ptr<GenericIf> wrap(Ptr<T> const& object, bool isConst = false) {
  return KivType::genericIf(static_cast<PtrInterface*>(object.get()), isConst);
}

/// The `Value` for which `GenericIf::voidPtrIs` gave `address`.
template <class Value>
Value valueAt(void* address) {
  if constexpr (requires { typename Value::Element; }) {
    return static_cast<typename Value::Element*>(static_cast<PtrInterface*>(address));
  } else {
    return *static_cast<Value const*>(address);
  }
}

/// What `wrapper` holds. Raises a `TypeException` if that is no `Value`. A `Ptr` may be null.
template <class Value>
inline Value unwrap(Ptr<GenericIf const> const& wrapper) {
  KivType const* const type = typeOf<Value>();
  void* const address = wrapper ? wrapper->addressAs(type) : nullptr;
  if constexpr (!requires { typename Value::Element; }) {
    if (!address) GenericIf::throwTypeException(type->name().charPtr());
  }
  return valueAt<Value>(address);
}

}  // namespace Kiv
