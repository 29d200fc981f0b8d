// From a C++ type to its type object.
#pragma once

#include <kiv/introspection/KivType.h>

#include <type_traits>

namespace Kiv {

/// Holds the type getter of a type that has none of its own.
template <class Value>
struct Builtin {
  static KivType* _fwkType();
};

template <>
KivType* Builtin<bool>::_fwkType();
template <>
KivType* Builtin<unsigned int>::_fwkType();
template <>
KivType* Builtin<String8>::_fwkType();

/// The type object of `Value`; for a `Ptr`, that of its target. An enumeration takes part by
/// declaring `_fwkType(Enum const*)` in its namespace.
template <class Value>
KivType* typeOf() {
  if constexpr (std::is_enum_v<Value>) {
    return _fwkType(static_cast<Value const*>(nullptr));
  } else if constexpr (requires { Value::_fwkType(); }) {
    return Value::_fwkType();
  } else if constexpr (requires { typename Value::Element; }) {
    return Value::Element::_fwkType();
  } else {
    return Builtin<Value>::_fwkType();
  }
}

/// `typeOf<Value>`, or a type's own getter, where a table needs a type before it exists.
using TypeGetter = KivType* (*)();

}  // namespace Kiv
